// Restoring from archives made to hurt: entries that inflate past their declared sizes, several
// names over one compressed stream, declared sizes larger than the disk, awkward names; and the
// decryptor writing into a folder where links were planted. The decompressor runs as the real
// program, the decryptor as the real library's window; the archives come from
// tests/data/restore/craft_zip.py.
#include "model/BackupCipher.h"
#include "support/ModalDriver.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLibrary>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace vw::crypto;

namespace {

// Everything is found from here: the programs, the decryptor library, and the screenshots folder
// one level above it.
const QString BinDir = QString::fromUtf8(VW_BIN_DIR);
// In milliseconds. It bounds a child process and the wait for the decryptor's log, so a hang fails
// one row instead of stopping the test program.
constexpr int Deadline = 30000;

// exitCode stays -1 when the program did not finish or ended by a signal. The tests expect 0 or 1,
// so a crash cannot pass for a refusal.
struct TRun
{
    int exitCode = -1;
    QString out, err;
};

// `programFolder`: the program folder the decompressor takes (its log is below it).
TRun run(const QString &program, const QStringList &args, const QString &programFolder = QString())
{
    QProcess p;
    if (!programFolder.isEmpty()) {
        // The child gets a copy of this process's environment plus one variable. PATH and the rest
        // survive, and the environment of the test itself is not changed.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"VW_PROGRAM_DIR"_qs, programFolder);
        p.setProcessEnvironment(env);
    }
    p.start(program, args);
    TRun r;
    // False also when the program could not be started, so a missing binary gives the same
    // message. The second wait below reaps the killed child before the QProcess is destroyed.
    if (!p.waitForFinished(Deadline)) {
        p.kill();
        p.waitForFinished();
        r.err = program + u" did not finish"_qs;
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// An archive of [name, text(, times)] entries, its directory patched as craft_zip.py says.
bool craftZip(const QString &archive, const QJsonArray &entries, const QString &patch = QString())
{
    // The entries travel as one compact JSON argument, so names with line breaks or colons need no
    // quoting.
    const TRun r = run(u"python3"_qs, {QStringLiteral(VW_TEST_DATA_DIR "/restore/craft_zip.py"), archive,
                                       QString::fromUtf8(QJsonDocument(entries).toJson(QJsonDocument::Compact)), patch});
    // Callers look at the returned bool alone; the script's own reason has to be printed here or
    // it is lost.
    if (r.exitCode != 0)
        qWarning("craft_zip.py: %s", qPrintable(r.err));
    return r.exitCode == 0;
}

// A missing or unreadable file gives the same empty array as an empty one. Whether a file exists
// is told by the keys of contents(), not by these bytes.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file and link below a folder, with the bytes of the files.
QMap<QString, QByteArray> contents(const QString &root)
{
    QMap<QString, QByteArray> out;
    // System brings in dangling links and Hidden the dot files, so a leftover of either kind shows
    // up. Linked folders are not entered. A root that does not exist gives an empty map, which
    // lets a test expect nothing written whether or not the folder was made.
    QDirIterator it(root, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out.insert(QDir(root).relativeFilePath(path), readFile(path));
    }
    return out;
}

using MainEntryFn = void (*)(const char16_t *, const char16_t *, std::int32_t, void *);

} // namespace

// The tests share nothing but the temporary folder. Every row works in a subfolder built from its
// data, so a new row must give a folder name that no other row gives.
class TestRestoreHostile : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;

    // The decryptor library's window decrypts the files of `folder` into `target`: its log.
    // A picture of the window at the end goes to `shot` when one is named.
    QString decryptWithWindow(const QString &folder, const QString &target, const QString &passphrase, const QString &shot)
    {
        // The library is loaded on the first resolve(). A null entry therefore covers a library
        // that does not load as well as a missing symbol, and errorString() tells which. The text
        // returned then takes the place of the log, so the caller's check on the log fails and
        // prints it.
        QLibrary lib(BinDir + u"/libVWDecryptorW.so"_qs);
        // The cast is unchecked: MainEntryFn has to be kept in step with the function the library
        // exports, as neither compiler nor linker would notice a difference.
        auto entry = reinterpret_cast<MainEntryFn>(lib.resolve("MainEntry"));
        if (!entry)
            return u"no MainEntry: "_qs + lib.errorString();
        QString log;
        // Held in a variable because MainEntry gets a bare pointer into it, which must stay valid
        // for as long as the window is open.
        const std::u16string program = QString(BinDir + u'/').toStdU16String();
        // The first function opens the window and the second works it while that call is still
        // running. `log` is filled from inside, by reference.
        const bool driven = DriveModal<QDialog>(
            "the decryptor window", [&] { entry(program.c_str(), u"english", 0, nullptr); },
            [&](QDialog *w) {
                // Widgets are looked up by object name. Renaming one in the window still compiles,
                // and gives a null pointer here.
                w->findChild<QLineEdit *>(u"e_Target"_qs)->setText(target);
                w->findChild<QLineEdit *>(u"e_Passphrase"_qs)->setText(passphrase);
                // The click opens a second modal dialog from within the first, so it needs a
                // driver of its own, nested in this one.
                if (!DriveModal<QFileDialog>(
                        "the folder picker", [&] { w->findChild<QPushButton *>(u"b_AddFolder"_qs)->click(); },
                        [&](QFileDialog *picker) {
                            picker->setDirectory(folder);
                            // QFileDialog::accept() is protected, while the same virtual function
                            // is public in QDialog. The cast gets past the access check and still
                            // runs the file dialog's version.
                            static_cast<QDialog *>(picker)->accept();
                        }))
                    return;
                // QVERIFY in a lambda leaves the lambda, not the test: the failure is recorded,
                // and the code after DriveModal still runs.
                QVERIFY(w->findChild<QListWidget *>(u"lv_Files"_qs)->count() > 0);
                w->findChild<QPushButton *>(u"b_Decrypt"_qs)->click();
                auto *logView = w->findChild<QPlainTextEdit *>(u"m_Log"_qs);
                // Two signs of the end are awaited: the summary in the log and the button enabled
                // again. Reading the log on the first sign alone could catch the window still at
                // work.
                QTRY_VERIFY_WITH_TIMEOUT(logView->toPlainText().contains(u"Decrypted "_qs)
                                             && w->findChild<QPushButton *>(u"b_Decrypt"_qs)->isEnabled(),
                                         Deadline);
                log = logView->toPlainText();
                if (!shot.isEmpty())
                    QVERIFY(w->grab().save(shot));
                w->findChild<QPushButton *>(u"b_Close"_qs)->click();
            });
        return driven ? log : u"the window was not driven"_qs;
    }

private slots:
    void initTestCase() { QVERIFY(m_tmp.isValid()); }
    void damagedArchives_data();
    void damagedArchives();
    void names_data();
    void names();
    void decompressorTargetLink_data();
    void decompressorTargetLink();
    void decryptorNeverFollowsPlantedLinks_data();
    void decryptorNeverFollowsPlantedLinks();
};

// `patch` picks what craft_zip.py does to the archive and also names the work folder, so two rows
// with the same patch would share files.
void TestRestoreHostile::damagedArchives_data()
{
    QTest::addColumn<QJsonArray>("entries");
    QTest::addColumn<QString>("patch");
    QTest::addColumn<QString>("said");
    QTest::addColumn<QStringList>("written");
    // A sound entry ahead of the damaged one shows how far a refusal reaches: it is restored in
    // the first row, where one entry is bad, and must be absent in the other two, where the
    // archive is refused as a whole.
    const QJsonArray ok{u"ok.txt"_qs, u"fine"_qs};
    // 300 kB of zeros under a declared size of 10 bytes: the cap shows long before a real bomb.
    QTest::newRow("grows past its declared size")
        << QJsonArray{ok, QJsonArray{u"bomb.bin"_qs, u"z"_qs, 300000}} << u"small"_qs
        << u"bomb.bin: it grows past its declared size of 10 bytes"_qs << QStringList{u"ok.txt"_qs};
    QTest::newRow("names share one stream")
        << QJsonArray{ok, QJsonArray{u"one.bin"_qs, u"z"_qs, 300000}} << u"shared"_qs
        << u"the entries one.bin and shared-2.bin share their bytes"_qs << QStringList{};
    // The entry really holds 1000 bytes, which fit easily, so the refusal can come from the
    // declared size alone.
    QTest::newRow("declared total beyond the free space")
        << QJsonArray{ok, QJsonArray{u"huge.bin"_qs, u"x"_qs, 1000}} << u"huge"_qs << u"Not enough free space"_qs << QStringList{};
}

void TestRestoreHostile::damagedArchives()
{
    QFETCH(QJsonArray, entries);
    QFETCH(QString, patch);
    QFETCH(QString, said);
    QFETCH(QStringList, written);
    const QString work = m_tmp.path() + u"/damaged-"_qs + patch;
    QVERIFY(QDir().mkpath(work));
    QVERIFY(craftZip(work + u"/a.zip"_qs, entries, patch));
    const TRun r = run(BinDir + u"/VWDecompressor"_qs, {work + u"/a.zip"_qs, u"--to"_qs, work + u"/out"_qs});
    // One bad entry is enough for exit code 1, even in the row where ok.txt was restored.
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(said), qPrintable(r.err));
    // Nothing of the damaged entries is left, not even a partial file.
    QCOMPARE(contents(work + u"/out"_qs).keys(), written);
}

void TestRestoreHostile::names_data()
{
    QTest::addColumn<QStringList>("entries");   // each entry's text is "#" and its position
    QTest::addColumn<QStringList>("written");   // name=text
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");          // on the error output
    // 245 + 4 = 249 and 251 + 4 = 255 bytes, the latter being the longest name that common Linux
    // file systems take. From 249 on, a suffix of seven characters such as ".vwpart" no longer
    // fits: 249 + 7 = 256.
    const QString long249 = QString(245, u'n') + u".txt"_qs;
    const QString long255 = QString(251, u'm') + u".txt"_qs;
    // A colon is an ordinary character in a Linux file name, so both names must come back
    // unchanged.
    QTest::newRow("colon in a top-level name") << QStringList{u"a:notes.txt"_qs, u"b/c:d"_qs}
                                               << QStringList{u"a:notes.txt=#0"_qs, u"b/c:d=#1"_qs} << 0 << QString();
    QTest::newRow("249 and 255 bytes") << QStringList{long249, u"sub/"_qs + long255}
                                       << QStringList{long249 + u"=#0"_qs, u"sub/"_qs + long255 + u"=#1"_qs} << 0 << QString();
    // "./dup.txt" and "dup.txt" are one file once the path is cleaned. The first entry wins, hence
    // text #0, and the report uses the spelling in the archive. The entry between them is still
    // restored.
    QTest::newRow("duplicate name") << QStringList{u"dup.txt"_qs, u"other.txt"_qs, u"./dup.txt"_qs}
                                    << QStringList{u"dup.txt=#0"_qs, u"other.txt=#1"_qs} << 1
                                    << u"./dup.txt: the backup holds this name more than once"_qs;
    // Entry 0 leaves the folder, entry 1 is written, entry 2 repeats it. In `said` a doubled
    // backslash is the escaped break the user sees, while the single real break after "break.txt"
    // parts two reasons.
    QTest::newRow("line breaks in names") << QStringList{u"../line\nbreak.txt"_qs, u"fine\r\n.txt"_qs, u"fine\r\n.txt"_qs}
                                          << QStringList{u"fine\r\n.txt=#1"_qs} << 1
                                          << u"refused (outside the folder): ../line\\nbreak.txt\nfine\\r\\n.txt: the backup holds"_qs;
}

void TestRestoreHostile::names()
{
    QFETCH(QStringList, entries);
    QFETCH(QStringList, written);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    // The number is the character code of the tag's first letter, such as names-99 for "colon".
    // Rows therefore need tags with different first characters.
    const QString work = m_tmp.path() + u"/names-"_qs + QString::number(QTest::currentDataTag()[0]);
    QVERIFY(QDir().mkpath(work));
    QJsonArray list;
    // The text "#0", "#1" and so on is the entry's position. It tells which of two entries with
    // the same name was written.
    for (int i = 0; i < entries.size(); ++i)
        list << QJsonArray{entries[i], QStringLiteral("#%1").arg(i)};
    QVERIFY(craftZip(work + u"/a.zip"_qs, list));
    // With a program folder of its own the run finds no earlier log, so the count of one log file
    // below is exact.
    QVERIFY(QDir().mkpath(work + u"/program"_qs));
    const TRun r = run(BinDir + u"/VWDecompressor"_qs, {work + u"/a.zip"_qs, u"--to"_qs, work + u"/out"_qs}, work + u"/program"_qs);
    QVERIFY2(r.exitCode == exitCode, qPrintable(r.err));
    QVERIFY2(r.err.contains(said), qPrintable(r.err));
    // The log holds the same reasons, one dated line each.
    const QDir logs(work + u"/program/DB"_qs);
    const QStringList logFiles = logs.entryList({u"VWDecompressor *.log"_qs}, QDir::Files);
    QCOMPARE(logFiles.size(), 1);
    QFile logFile(logs.filePath(logFiles.first()));
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    const QStringList logged = QString::fromUtf8(logFile.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // The opening line names archive and target. At least one more must follow, so a log that
    // stops after the start fails.
    QVERIFY2(logged.size() >= 2 && logged.first().contains(u"Restoring "_qs + work + u"/a.zip to "_qs), qPrintable(logged.join(u'\n')));
    // A line starts with "ERR " or four spaces. A raw break in a name would give itself away:
    // "../line\nbreak.txt", written as it is, would start a line with "break.txt".
    for (const QString &line : logged)
        QVERIFY2(line.startsWith(u"ERR "_qs) || line.startsWith(u"    "_qs), qPrintable(line));
    // In the row with line breaks this split gives two reasons, and each must stand whole in one
    // ERR line.
    for (const QString &reason : said.split(u'\n', Qt::SkipEmptyParts))
        QVERIFY2(std::any_of(logged.cbegin(), logged.cend(), [&](const QString &l) { return l.startsWith(u"ERR "_qs) && l.contains(reason); }),
                 qPrintable(reason + u"\n"_qs + logged.join(u'\n')));
    // One line per reason: no name spreads over several lines.
    for (const QString &line : r.err.split(u'\n', Qt::SkipEmptyParts))
        QVERIFY2(line.contains(u": "_qs) || line.contains(u"not restored"_qs), qPrintable(line));
    // Each name counted once.
    QVERIFY2(r.out.startsWith(QStringLiteral("%1 files extracted").arg(written.size())), qPrintable(r.out));
    QStringList found;
    const auto files = contents(work + u"/out"_qs);
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        found << it.key() + u'=' + QString::fromUtf8(it.value());
    // `found` follows the map's order of names, `written` is sorted with "=text" attached. The two
    // orders agree as long as no name in a row is the beginning of another.
    written.sort();
    QCOMPARE(found, written);
}

void TestRestoreHostile::decompressorTargetLink_data()
{
    QTest::addColumn<bool>("mine"); // the --to link: made by this user, else by another one
    QTest::newRow("my link") << true;
    QTest::newRow("another user's link") << false;
}

void TestRestoreHostile::decompressorTargetLink()
{
    QFETCH(bool, mine);
    if (!mine && ::geteuid() != 0)
        QSKIP("only root can give a link to another user");
    const QString work = m_tmp.path() + (mine ? u"/to-mine"_qs : u"/to-other"_qs);
    // `elsewhere` is a real folder that this user owns, so in the second row the owner of the link
    // is the one thing that can cause the refusal.
    const QString elsewhere = work + u"/elsewhere"_qs, target = work + u"/target"_qs;
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(craftZip(work + u"/a.zip"_qs, QJsonArray{QJsonArray{u"ok.txt"_qs, u"fine"_qs}}));
    QVERIFY(QFile::link(elsewhere, target));
    // lchown changes the link itself. chown would follow it and give away `elsewhere`, leaving a
    // link that is still this user's.
    if (!mine)
        QCOMPARE(::lchown(QFile::encodeName(target).constData(), 65534, 65534), 0);
    const TRun r = run(BinDir + u"/VWDecompressor"_qs, {work + u"/a.zip"_qs, u"--to"_qs, target});
    QVERIFY2(r.exitCode == (mine ? 0 : 1), qPrintable(r.err));
    // Read at the real folder, not through the link: with my link the file must have arrived
    // there, with the other user's nothing may have.
    QCOMPARE(contents(elsewhere).keys(), mine ? QStringList{u"ok.txt"_qs} : QStringList{});
    if (!mine)
        QVERIFY2(r.err.contains(u"target is a link made by another user"_qs), qPrintable(r.err));
}

void TestRestoreHostile::decryptorNeverFollowsPlantedLinks_data()
{
    QTest::addColumn<QString>("file");        // below the encrypted folder, without ".vwenc"
    QTest::addColumn<QString>("targetLink");  // the target is a link to "elsewhere" made by: "", "me", "other"
    QTest::addColumn<QString>("plantedLink"); // a link to "elsewhere" planted below the target
    QTest::addColumn<bool>("decrypted");
    QTest::newRow("folder link planted in the target") << u"sub/f.txt"_qs << QString() << u"sub"_qs << false;
    QTest::newRow("target is my own link") << u"sub/f.txt"_qs << u"me"_qs << QString() << true;
    // The file lies at the top level, with no subfolder on its way, so the link at the target
    // itself has to be what stops it.
    QTest::newRow("target is another user's link") << u"f.txt"_qs << u"other"_qs << QString() << false;
}

void TestRestoreHostile::decryptorNeverFollowsPlantedLinks()
{
    QFETCH(QString, file);
    QFETCH(QString, targetLink);
    QFETCH(QString, plantedLink);
    QFETCH(bool, decrypted);
    if (targetLink == u"other"_qs && ::geteuid() != 0)
        QSKIP("only root can give a link to another user");
    // Two tags start with "t" (code 116), so targetLink is added to keep them apart: links-116me
    // and links-116other.
    const QString work = m_tmp.path() + u"/links-"_qs + QString::number(QTest::currentDataTag()[0]) + targetLink;
    const QString sealed = work + u"/sealed"_qs, target = work + u"/target"_qs, elsewhere = work + u"/elsewhere"_qs;
    QVERIFY(QDir().mkpath(QFileInfo(sealed + u'/' + file).path()));
    QVERIFY(QDir().mkpath(elsewhere));
    {
        // The block closes the file, and so flushes it, before EncryptBackupFile reads it.
        QFile plain(work + u"/plain"_qs);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.write("secret text");
    }
    QString error;
    // The encrypted copy sits at the same relative path as the expected result, with ".vwenc"
    // added. The passphrase has to match the one typed into the window further down.
    QCOMPARE(EncryptBackupFile(work + u"/plain"_qs, sealed + u'/' + file + u".vwenc"_qs, TBackupKey::Create(u"pass"_qs, 1000), {},
                               &error),
             TCipherResult::Ok);
    // A row sets either targetLink or plantedLink: the target is itself a link, or it is a real
    // folder with a link inside.
    if (!targetLink.isEmpty()) {
        QVERIFY(QFile::link(elsewhere, target));
        if (targetLink == u"other"_qs)
            QCOMPARE(::lchown(QFile::encodeName(target).constData(), 65534, 65534), 0);
    } else {
        QVERIFY(QDir().mkpath(target));
        QVERIFY(QFile::link(elsewhere, target + u'/' + plantedLink));
    }
    // The refusal as the user sees it: build/screenshots/decryptor-link-refused.png.
    const QString shots = QDir::cleanPath(BinDir + u"/../screenshots"_qs);
    QDir().mkpath(shots);
    const QString log = decryptWithWindow(sealed, target, u"pass"_qs,
                                          plantedLink.isEmpty() ? QString() : shots + u"/decryptor-link-refused.png"_qs);
    // "0 of 1" also proves that the file was found and tried; an empty list could not give it.
    QVERIFY2(log.contains(decrypted ? u"Decrypted 1 of 1"_qs : u"Decrypted 0 of 1"_qs), qPrintable(log));
    const auto there = contents(elsewhere);
    if (decrypted) {
        // The extra parentheses keep the commas of the initializer from being read as separate
        // macro arguments.
        QCOMPARE(there, (QMap<QString, QByteArray>{{file, "secret text"}}));
        return;
    }
    QVERIFY2(there.isEmpty(), qPrintable(there.keys().join(u',')));
    QVERIFY2(log.contains(targetLink.isEmpty() ? u"sub is a link, which is not followed"_qs : u"is a link made by another user"_qs), qPrintable(log));
}

// The decryptor window needs a QApplication, which QTEST_MAIN makes when the widgets module is in
// use. The moc output is included below because the Q_OBJECT class is declared in a .cpp.
QTEST_MAIN(TestRestoreHostile)
#include "tst_restore_hostile.moc"
