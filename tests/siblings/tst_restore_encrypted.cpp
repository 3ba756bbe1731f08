// Encrypted backups come back through the decompressor: the engine (a real process) backs a
// tree up with a passphrase as an archive and as copies; the decompressor's command line and its
// window (the passphrase asked through the prompt service) give every file back byte for byte.
// A wrong or missing passphrase writes nothing and says so; the passphrase is never shown.
#include "DecompressorWindow.h"
#include "RestoreSource.h"
#include "engine/EngineTestSupport.h"
#include "model/BackupCipher.h"
#include "model/TextFormat.h"
#include "model/bmTranslator.h"
#include "support/ScriptedPrompts.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

namespace {

// Runs the engine once to make two encrypted backups of one small tree, then checks what the
// decompressor gives back from them. The setup fills the shared paths and the expected tree; the
// tests read them and take a fresh target path for each row. Command line rows start the real
// program through a helper that collects exit code and output. Window rows drive the form inside
// this process and wait on its signals. Both kinds compare the restored tree with the expected map
// and look for leftovers in one shared temporary folder.
const QString BinDir = QString::fromUtf8(VW_BIN_DIR);
constexpr int Deadline = 60000;
// The euro sign takes three bytes in UTF-8, so both sides must agree on the passphrase's encoding,
// not just on its letters.
const QString Secret = u"corr€ct horse battery"_qs;
const QString WrongSecret = u"Tr0ub4dor&3"_qs;

// Every file below a folder with its bytes.
QMap<QString, QByteArray> contents(const QString &root)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keys are relative to the root, so trees in different places compare directly with each
        // other and with m_tree.
        out.insert(QDir(root).relativeFilePath(path), readAll(path));
    }
    return out;
}

// Lists folders, hidden entries and system entries too, so an empty result means that nothing at
// all was left. A root that does not exist also gives an empty list.
QStringList entriesBelow(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

struct TRun
{
    // Stays -1 after a timeout or a crash, which matches neither the 0 nor the 1 that the tests
    // expect.
    int exitCode = -1;
    QString out, err;
};

// The real decompressor, with `temporary` as its temporary folder.
TRun runDecompressor(const QStringList &args, const QString &temporary)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set in the child's environment alone; this process keeps its own value.
    env.insert(u"TMPDIR"_qs, temporary);
    p.setProcessEnvironment(env);
    p.start(BinDir + u"/VWDecompressor"_qs, args);
    TRun r;
    if (!p.waitForFinished(Deadline)) {
        p.kill();
        // Waits for the killed process to end before the QProcess object is destroyed.
        p.waitForFinished();
        r.err = u"the decompressor did not finish"_qs;
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

} // namespace

// Qt Test runs initTestCase before any _data function, so the rows can use m_zip, m_copies and
// m_damaged. If it fails, the tests do not run.
class TestRestoreEncrypted : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TEngineFixture> m_fx;
    QMap<QString, QByteArray> m_tree; // what a restore gives back
    QString m_zip, m_copies, m_damaged, m_temporary;
    int m_work = 0;

    // Gives a path that no earlier call gave (work-1, work-2 and so on) but does not create it.
    // The tests that expect no output rely on this when they check that the target does not exist.
    QString newFolder()
    {
        return m_fx->Root() + u"/work-%1"_qs.arg(++m_work);
    }
    // Writes the bytes as they are, line ending included. The file lies beside the targets, not
    // inside one, so it cannot turn up in a comparison; it is closed on return, before the
    // decompressor starts.
    QString secretFile(const QByteArray &bytes)
    {
        const QString path = newFolder() + u".secret"_qs;
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
        return path;
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void commandLineRestores_data();
    void commandLineRestores();
    void commandLineWritesNothingWithoutTheRightPassphrase_data();
    void commandLineWritesNothingWithoutTheRightPassphrase();
    void windowAsksForThePassphrase_data();
    void windowAsksForThePassphrase();
    void windowIsCentred_data();
    void windowIsCentred();
};

void TestRestoreEncrypted::initTestCase()
{
    m_fx = std::make_unique<TEngineFixture>(true);
    QByteArray random(2 * 1024 * 1024 + 333, Qt::Uninitialized); // more than one cipher piece
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    QRandomGenerator gen(7);
    for (char &c : random)
        c = char(gen.bounded(256));
    // The keys serve both as the paths to write and as the relative paths that contents() returns.
    // The entries cover a tiny file, an empty one, a large one and a name outside ASCII.
    m_tree = {
        {u"docs/a.txt"_qs, "alpha"},
        {u"docs/empty"_qs, QByteArray()},
        {u"docs/sub/b.bin"_qs, random},
        {u"docs/sub/Ünïcode name.txt"_qs, QByteArray(70000, 'u')},
    };
    for (auto it = m_tree.cbegin(); it != m_tree.cend(); ++it)
        m_fx->WriteData(it.key(), it.value());
    const QString dst = m_fx->Root() + u"/backups"_qs;
    auto zip = m_fx->NewTask(u"Sealed archive"_qs, {m_fx->Data(u"docs"_qs)}, dst + u"/zip"_qs);
    zip->Compress = 1;
    zip->Encrypt = 2;
    zip->Passphrase = Secret;
    auto copies = m_fx->NewTask(u"Sealed copies"_qs, {m_fx->Data(u"docs"_qs)}, dst + u"/copies"_qs);
    copies->Encrypt = 2;
    copies->Passphrase = Secret;
    // Both tasks are moved away here, so their fields must be set before this line.
    const QStringList ids{m_fx->AddTask(std::move(zip)), m_fx->AddTask(std::move(copies))};

    // Declared outside the inner block so that its recorded events can still be read after the
    // interface side is gone and the engine has stopped.
    TRecordingOwner owner;
    {
        TInterfaceSide ui(true, &owner);
        QVERIFY(m_fx->StartEngine());
        QTRY_VERIFY_WITH_TIMEOUT(owner.events.contains(u"present"_qs), Slow);
        // One command carries both task ids, and a single "finished" event is awaited for the
        // pair.
        ui.Post(CMD_BACKUPSELECTED, ToCommaText(ids));
        QTRY_COMPARE_WITH_TIMEOUT(owner.count(u"finished"_qs), 1, Slow);
    }
    QVERIFY(m_fx->StopEngine());
    QVERIFY2(owner.errorLines().isEmpty(), qPrintable(owner.errorLines().join(u'\n')));

    m_zip = dst + u"/zip/Backup.zip.vwenc"_qs;
    m_copies = dst + u"/copies"_qs;
    QVERIFY(vw::crypto::IsEncryptedBackupFile(m_zip));
    // The full list is compared, so a file copied without encryption or an extra file would stop
    // the run here. The empty file must have its encrypted copy as well.
    QCOMPARE(filesBelow(m_copies), (QStringList{u"docs/a.txt.vwenc"_qs, u"docs/empty.vwenc"_qs, u"docs/sub/b.bin.vwenc"_qs,
                                                u"docs/sub/Ünïcode name.txt.vwenc"_qs}));
    // A copy of the archive with one byte changed.
    m_damaged = m_fx->Root() + u"/damaged.zip.vwenc"_qs;
    QByteArray bytes = readAll(m_zip);
    // XOR with a nonzero value changes the byte whatever it was, for example 0x41 to 0x61, and the
    // file keeps its length.
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x20);
    QFile f(m_damaged);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    // The decompressor's temporary folder: it must stay empty.
    m_temporary = m_fx->Root() + u"/tmp"_qs;
    // The folder has to exist: for a missing one entriesBelow would also return an empty list, and
    // the later checks would prove nothing.
    QVERIFY(QDir().mkpath(m_temporary));
}

void TestRestoreEncrypted::cleanupTestCase()
{
    m_fx.reset();
}

void TestRestoreEncrypted::commandLineRestores_data()
{
    QTest::addColumn<QString>("backup");
    QTest::addColumn<QString>("only"); // one file of the tree, or all of it
    QTest::newRow("encrypted archive") << u"zip/Backup.zip.vwenc"_qs << QString();
    QTest::newRow("folder of encrypted copies") << u"copies"_qs << QString();
    // A single copy is restored under its bare name, so docs/sub/b.bin is expected as b.bin
    // directly in the target.
    QTest::newRow("one encrypted copy") << u"copies/docs/sub/b.bin.vwenc"_qs << u"docs/sub/b.bin"_qs;
}

void TestRestoreEncrypted::commandLineRestores()
{
    QFETCH(QString, backup);
    QFETCH(QString, only);
    const QString target = newFolder();
    // The passphrase file ends in CR LF, so these rows pass only if the line ending is not taken
    // as part of the passphrase.
    const TRun r = runDecompressor({m_fx->Root() + u"/backups/"_qs + backup, u"--to"_qs, target, u"--passphrase-file"_qs,
                                    secretFile(Secret.toUtf8() + "\r\n")},
                                   m_temporary);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QMap<QString, QByteArray> expected = m_tree;
    if (!only.isEmpty())
        expected = {{QFileInfo(only).fileName(), m_tree.value(only)}};
    // Comparing whole maps catches missing, extra and renamed files as well as wrong bytes.
    QCOMPARE(contents(target), expected);
    // Private files, no decrypted archive or part left anywhere.
    for (const QString &path : entriesBelow(target))
        if (QFileInfo(path).isFile())
            QCOMPARE(int(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther)), 0);
    QCOMPARE(entriesBelow(m_temporary), QStringList());
    QVERIFY(!r.out.contains(Secret) && !r.err.contains(Secret));
}

void TestRestoreEncrypted::commandLineWritesNothingWithoutTheRightPassphrase_data()
{
    QTest::addColumn<QString>("backup");
    QTest::addColumn<QByteArray>("secret"); // the passphrase file; null: no such option
    QTest::addColumn<QString>("said");
    QTest::newRow("archive, wrong passphrase") << m_zip << WrongSecret.toUtf8() << u"wrong passphrase"_qs;
    QTest::newRow("copies, wrong passphrase") << m_copies << WrongSecret.toUtf8() << u"wrong passphrase"_qs;
    QTest::newRow("archive, no passphrase") << m_zip << QByteArray() << u"give its passphrase with --passphrase-file"_qs;
    // The first line is the right passphrase, yet the row must fail: 23 bytes, a newline and 8192
    // more make 8216, over the limit of 4096. The size of the whole file counts, not that of its
    // first line.
    QTest::newRow("passphrase file too long") << m_zip << QByteArray(Secret.toUtf8() + "\n" + QByteArray(8192, 'x'))
                                              << u"is longer than 4096 bytes"_qs;
    // With the right passphrase, damage must be reported as damage and not as a wrong passphrase.
    QTest::newRow("changed byte") << m_damaged << Secret.toUtf8() << u"changed or damaged"_qs;
}

void TestRestoreEncrypted::commandLineWritesNothingWithoutTheRightPassphrase()
{
    QFETCH(QString, backup);
    QFETCH(QByteArray, secret);
    QFETCH(QString, said);
    const QString target = newFolder();
    QStringList args{backup, u"--to"_qs, target};
    if (!secret.isNull())
        args << u"--passphrase-file"_qs << secretFile(secret);
    const TRun r = runDecompressor(args, m_temporary);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(said), qPrintable(r.err));
    // Not even an empty target folder may be created.
    QVERIFY(!QFileInfo::exists(target));
    QCOMPARE(entriesBelow(m_temporary), QStringList());
    QVERIFY(!r.out.contains(WrongSecret) && !r.err.contains(WrongSecret));
}

void TestRestoreEncrypted::windowAsksForThePassphrase_data()
{
    QTest::addColumn<QString>("backup");
    QTest::addColumn<QStringList>("answers"); // to the passphrase prompts, in order
    QTest::addColumn<bool>("opens");
    QTest::newRow("archive, wrong then right") << m_zip << QStringList{WrongSecret, Secret} << true;
    QTest::newRow("copies") << m_copies << QStringList{Secret} << true;
    // One answer is queued but two prompts are expected; the second finds no answer, and the
    // backup must stay closed.
    QTest::newRow("wrong, then no answer") << m_zip << QStringList{WrongSecret} << false;
}

void TestRestoreEncrypted::windowAsksForThePassphrase()
{
    QFETCH(QString, backup);
    QFETCH(QStringList, answers);
    QFETCH(bool, opens);
    // The window runs in this process, so the variable is set here, before the form is built, and
    // stays set for the tests that follow.
    qputenv("TMPDIR", m_temporary.toLocal8Bit());
    // The prompts and the translator are declared before the form, so they are destroyed after it.
    TScriptedPrompts prompts;
    for (const QString &a : answers)
        prompts.QueueInput(true, a);
    TTranslator translator(BinDir + u"/Languages/"_qs, BinDir + u'/');
    Tform_Decompressor w(translator);
    w.show();
    const QString target = newFolder();
    auto *archive = w.findChild<QLineEdit *>(u"e_Archive"_qs);
    auto *status = w.findChild<QLabel *>(u"l_Status"_qs);
    auto *list = w.findChild<QTreeWidget *>(u"lv_Files"_qs);
    w.findChild<QLineEdit *>(u"e_Target"_qs)->setText(target);
    // The backup is typed into its field; Enter opens it.
    QSignalSpy opened(&w, &Tform_Decompressor::BackupOpened);
    QTest::keyClicks(archive, backup);
    QTest::keyClick(archive, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, Deadline);
    QCOMPARE(opened.at(0).at(0).toBool(), opens);

    const auto asked = prompts.Records(TScriptedPrompts::InputPrompt);
    // An opened backup uses up its answers: two prompts for wrong then right. A refused one has an
    // extra prompt without an answer: 1 + 1 = 2.
    QCOMPARE(asked.size(), answers.size() + (opens ? 0 : 1));
    for (const auto &p : asked) {
        QVERIFY(p.Flag); // typed as a password
        QCOMPARE(p.Text, FormatMessage(translator, 780, QFileInfo(backup).fileName()));
        // The comparison above would also hold if the message had no place for the name, so the
        // name is checked separately.
        QVERIFY2(p.Text.contains(QFileInfo(backup).fileName()), qPrintable(p.Text));
    }
    // A wrong passphrase is said plainly before it is asked again.
    const auto told = prompts.Records(TScriptedPrompts::InfoPrompt);
    QCOMPARE(told.size(), int(answers.count(WrongSecret)));
    for (const auto &p : told) {
        QCOMPARE(p.Text, FormatMessage(translator, 781, QFileInfo(backup).fileName()));
        // Checks the wording itself, since both sides of the comparison above come from the same
        // translator.
        QVERIFY2(p.Text.contains(u"Wrong passphrase"_qs), qPrintable(p.Text));
    }
    QVERIFY(!status->text().contains(Secret) && !status->text().contains(WrongSecret));
    QCOMPARE(entriesBelow(m_temporary), QStringList());
    if (!opens) {
        QCOMPARE(status->text(), translator.Message(784));
        QCOMPARE(list->topLevelItemCount(), 0);
        QVERIFY(!w.findChild<QPushButton *>(u"b_ExtractAll"_qs)->isEnabled());
        QVERIFY(!QFileInfo::exists(target));
        return;
    }
    QStringList listed;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (!list->topLevelItem(i)->text(1).isEmpty()) // folders have no size
            listed << list->topLevelItem(i)->text(0);
    // The list may show the files in another order, while the map's keys are sorted. Column 0 must
    // hold the path relative to the backup, and the empty file must show a size to be counted
    // here.
    listed.sort();
    QCOMPARE(listed, m_tree.keys());

    QSignalSpy done(&w, &Tform_Decompressor::ExtractionDone);
    w.findChild<QPushButton *>(u"b_ExtractAll"_qs)->click();
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, Deadline);
    QVERIFY2(done.at(0).at(0).toBool(), qPrintable(status->text()));
    QCOMPARE(contents(target), m_tree);
    QCOMPARE(w.findChild<QProgressBar *>(u"pb_Progress"_qs)->value(), 1000);
    // The decrypted archive was a file without a name: nothing stays behind.
    QCOMPARE(entriesBelow(m_temporary), QStringList());
    // The refused archive row has returned by now, so one row writes the picture.
    if (backup == m_zip) {
        const QString shots = QDir::cleanPath(BinDir + u"/../screenshots"_qs);
        QDir().mkpath(shots);
        QVERIFY(w.grab().save(shots + u"/decompressor-encrypted-restored.png"_qs));
    }
}

void TestRestoreEncrypted::windowIsCentred_data()
{
    QTest::addColumn<bool>("withParent");
    QTest::newRow("on the screen") << false;
    QTest::newRow("on the window that opens it") << true;
}

void TestRestoreEncrypted::windowIsCentred()
{
    QFETCH(bool, withParent);
    TTranslator translator(BinDir + u"/Languages/"_qs, BinDir + u'/');
    QWidget parent;
    // Placed off the middle of a usual screen: the centre is 399,319 before any window frame is
    // added, which helps tell the two rows apart.
    parent.setGeometry(70, 60, 660, 520);
    if (withParent)
        parent.show();
    // The form must be declared after its parent: it is then destroyed first, and the parent does
    // not try to delete an object on the stack.
    Tform_Decompressor w(translator, withParent ? &parent : nullptr);
    w.show();
    // A form with a parent must still be a window of its own, not a widget embedded in it.
    QVERIFY(w.isWindow());
    const QPoint expected = withParent ? parent.frameGeometry().center() : w.screen()->availableGeometry().center();
    const QPoint centre = w.frameGeometry().center();
    // The horizontal and vertical offsets are added: 2 and 2 pass, 3 and 2 fail. The slack covers
    // rounding when sizes are halved.
    QVERIFY2((centre - expected).manhattanLength() <= 4,
             qPrintable(u"centre %1,%2, expected %3,%4"_qs.arg(centre.x()).arg(centre.y()).arg(expected.x()).arg(expected.y())));
}

// The moc include after this is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestRestoreEncrypted)
#include "tst_restore_encrypted.moc"
