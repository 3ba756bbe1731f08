// Getting files back out of backups: the engine backs a tree up (Zip, protected Zip, plain
// copy, encrypted copy, encrypted Zip); the decompressor (the real program, command-line form)
// and the decryptor (the real library's window) give every file back byte for byte. Archives
// that try to leave the folder, wrong passwords and changed bytes write nothing.
#include "DecompressorWindow.h"
#include "RestoreSource.h"
#include "engine/BackupJob.h"
#include "engine/EngineLog.h"
#include "engine/EventRunner.h"
#include "model/BackupCipher.h"
#include "model/CommaText.h"
#include "model/History.h"
#include "model/KesCommonW.h"
#include "model/bmTranslator.h"
#include "support/ModalDriver.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QLibrary>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <sys/stat.h>
#include <zip.h>

using namespace vw::engine;
using namespace vw::crypto;

namespace {

// Set by the build. The decompressor program, the decryptor library, the Languages folder and the
// screenshots folder are all found from this path.
const QString BinDir = QString::fromUtf8(VW_BIN_DIR);
// Milliseconds, for QProcess as well as for the QTRY macros: one minute.
constexpr int Deadline = 60000;

// Creates missing parent folders and replaces an existing file. The Qt Test macros return only
// from this function on failure: the test is marked as failed, but the caller runs on.
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
}

// A file that cannot be opened reads as empty, the same as an empty file. Where that difference
// matters, compare names() or contents(), which list only files that exist.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file below a folder with its bytes.
QMap<QString, QByteArray> contents(const QString &root)
{
    // QMap keeps its keys sorted, so names() comes out in a fixed order. The tests compare it with
    // literal lists and rely on that.
    QMap<QString, QByteArray> out;
    // Hidden has to be asked for, or "data/.hidden" would be missed. Links to folders are neither
    // listed as files nor entered.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out.insert(QDir(root).relativeFilePath(path), readFile(path));
    }
    return out;
}

// Paths are relative to the root, with forward slashes. A folder that does not exist gives an
// empty list, so isEmpty() holds both for a missing and for an empty folder.
QStringList names(const QString &root)
{
    return contents(root).keys();
}

// Stands in for the user interface during a backup. Progress is dropped and each question gets a
// fixed answer at once, so a job never waits for a person.
class Sink : public IProgressSink, public IEventHost
{
public:
    void Progress(const QString &, const QString &, int, int, int) override {}
    bool SendRequest(int, const QString &, const QString &, QString *) override { return true; }
    std::optional<int> WaitForUiResponse() override { return 0; }
    void Progress(int, const QString &) override {}
    int CloseProgram(const QString &, bool) override { return 1; }
};

// An exitCode of -1 means there was no normal exit: the program crashed, ran past the deadline or
// could not be started.
struct TRun
{
    int exitCode = -1;
    QString out, err;
};

// Runs the real program to its end and collects both output streams. The arguments go over as a
// list without a shell, so spaces and special characters in paths need no quoting.
TRun runDecompressor(const QStringList &args)
{
    QProcess p;
    p.start(BinDir + u"/VWDecompressor"_qs, args);
    TRun r;
    // Also false when the program could not be started at all, so a missing binary ends up here
    // too. The second wait lets the killed process end before QProcess is destroyed.
    if (!p.waitForFinished(Deadline)) {
        p.kill();
        p.waitForFinished();
        r.err = u"the decompressor did not finish"_qs;
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// build/screenshots, beside the program folder.
QString screenshots()
{
    const QString dir = QDir::cleanPath(BinDir + u"/../screenshots"_qs);
    QDir().mkpath(dir);
    return dir;
}

using MainEntryFn = void (*)(const char16_t *, const char16_t *, std::int32_t, void *);

} // namespace

// The tests share one temporary folder and one source tree, written once by initTestCase(). Each
// test works in a subfolder of its own, and the source tree must stay unchanged, because later
// tests compare against m_tree.
class TestRestore : public QObject
{
    Q_OBJECT

private:
    // Deletes the folder with everything in it when the test object goes away.
    QTemporaryDir m_tmp;
    QString m_base, m_src;
    QMap<QString, QByteArray> m_tree; // the source tree as the backup must give it back
    QString m_programFolder;

    // One backup of the source tree into `dest` with the engine's job, in this process.
    bool backUp(const QString &dest, int compress, bool protect, int encrypt, const QString &secret,
                QStringList *errors = nullptr, const QString &source = QString())
    {
        // The DB and temp folders are shared by all backups of this run, whichever test makes
        // them.
        const QString db = m_base + u"/DB"_qs;
        QDir().mkpath(db);
        TEngineOptions options;
        options.dbFolder = db;
        options.parkFirstBackup = false;
        options.temporaryFolder = m_base + u"/temp"_qs;
        QDir().mkpath(options.temporaryFolder);
        TEngineLog log(db);
        log.SetOptions({true, false, true, true});
        Sink sink;
        std::atomic_bool abort{false};
        TTask t;
        t.Name = u"Docs"_qs;
        // A new ID on each call: two backups into the same folder come from separate tasks, so the
        // second one cannot be matched to the first by ID.
        t.ID = NewID();
        t.IncludeSubdirectories = true;
        // Source and destination are comma-text lists of locations, here with one item each. An
        // empty `source` means the shared tree.
        t.Source = ToCommaText({MakeLocationItem(1, source.isEmpty() ? m_src : source)});
        t.Destination = ToCommaText({MakeLocationItem(1, dest)});
        t.ScheduleType = 6;
        t.Compress = compress;
        t.ProtectArchive = protect;
        // One secret serves both ways: as the Zip password with `protect`, as the encryption
        // passphrase with `encrypt`. The field that is not in use stays empty.
        t.Password = protect ? secret : QString();
        t.Encrypt = encrypt;
        t.Passphrase = encrypt ? secret : QString();
        // The log, sink and abort flag are declared before the runner and the job that are given
        // them, so they are destroyed after them.
        TEventRunner events(options, log, sink, abort);
        TBackupJob job(t, options, log, sink, events, abort);
        TPowerRequest power;
        const TJobResult r = job.Run(power);
        const QStringList lines = log.TakeFeedLines();
        // Keeps the log lines that contain "ERR", for failure messages and for tests that expect a
        // certain error.
        if (errors)
            *errors = lines.filter(u"ERR"_qs);
        // Single errors count as failure as well, not just a job that failed or was aborted as a
        // whole.
        return !r.failed && !r.aborted && r.errors == 0;
    }

    // Opens the decryptor library's window and decrypts `folder` into `target`.
    QString decryptWithWindow(const QString &folder, const QString &target, const QString &passphrase,
                              const QString &shot = QString(), int *progress = nullptr)
    {
        // The library is loaded at run time, so the test goes through the same exported entry
        // point as any other caller. QLibrary does not unload it when `lib` goes out of scope.
        QLibrary lib(BinDir + u"/libVWDecryptorW.so"_qs);
        // Nothing checks this cast: MainEntryFn must be kept in step with the signature of the
        // exported function by hand.
        auto entry = reinterpret_cast<MainEntryFn>(lib.resolve("MainEntry"));
        if (!entry)
            return u"no MainEntry: "_qs + lib.errorString();
        QString log;
        // Held in a local variable because c_str() must stay valid for as long as the window is
        // open.
        const std::u16string program = m_programFolder.toStdU16String();
        // The first function opens the window, the second works its widgets while it is open. A
        // failed check in the second one leaves only that function, and `log` then stays empty or
        // incomplete.
        const bool driven = DriveModal<QDialog>(
            "the decryptor window", [&] { entry(program.c_str(), u"english", 0, nullptr); },
            [&](QDialog *w) {
                QCOMPARE(w->objectName(), u"form_Decryptor"_qs);
                w->findChild<QLineEdit *>(u"e_Target"_qs)->setText(target);
                w->findChild<QLineEdit *>(u"e_Passphrase"_qs)->setText(passphrase);
                // "Add folder" asks with the folder picker.
                if (!DriveModal<QFileDialog>(
                        "the folder picker", [&] { w->findChild<QPushButton *>(u"b_AddFolder"_qs)->click(); },
                        [&](QFileDialog *picker) {
                            picker->setDirectory(folder);
                            // accept() is protected in QFileDialog but public in QDialog, hence
                            // the cast. It is virtual, so the file dialog's own version still
                            // runs.
                            static_cast<QDialog *>(picker)->accept(); // as the Choose button does
                        }))
                    return;
                QVERIFY(w->findChild<QListWidget *>(u"lv_Files"_qs)->count() > 0);
                w->findChild<QPushButton *>(u"b_Decrypt"_qs)->click();
                auto *logView = w->findChild<QPlainTextEdit *>(u"m_Log"_qs);
                // Waits for both signs of the end, the summary line in the log and the enabled
                // button, before anything is read from the window.
                QTRY_VERIFY_WITH_TIMEOUT(logView->toPlainText().contains(u"Decrypted "_qs)
                                             && w->findChild<QPushButton *>(u"b_Decrypt"_qs)->isEnabled(),
                                         Deadline);
                log = logView->toPlainText();
                // Log, progress and picture are taken before Close is clicked, while the widgets
                // surely still exist.
                if (progress)
                    *progress = w->findChild<QProgressBar *>(u"pb_Progress"_qs)->value();
                if (!shot.isEmpty())
                    QVERIFY(w->grab().save(shot));
                w->findChild<QPushButton *>(u"b_Close"_qs)->click();
            });
        return driven ? log : u"the window was not driven"_qs;
    }


private slots:
    // Qt Test calls initTestCase() before the tests, then runs the others in the order declared
    // here. A slot ending in _data supplies the rows for the test of the same name.
    void initTestCase();
    void roundTrip_data();
    void roundTrip();
    void encryptedArchiveKeepsItsEntries();
    void escapingEntriesWriteNothingOutside();
    void wrongPasswordWritesNothing();
    void cipherRefusesWrongPassphraseAndChangedBytes_data();
    void cipherRefusesWrongPassphraseAndChangedBytes();
    void decryptsFileMadeElsewhere();
    void decryptorWindowReportsWrongPassphrase();
    void engineRefusesOtherCiphers_data();
    void engineRefusesOtherCiphers();
    void decompressorWindow();
    void decompressorWindowCancels();
};

void TestRestore::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    m_base = m_tmp.path();
    m_src = m_base + u"/data"_qs;
    // 3 MiB and 17 bytes, 3145745 in all: an odd length, so it does not end on an even block
    // boundary. The fixed seed gives the same bytes on every run.
    QByteArray random(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    QRandomGenerator gen(42);
    for (char &c : random)
        c = char(gen.bounded(256));
    // The awkward cases: an empty file, a nested folder, a name with a space and non-ASCII
    // letters, a hidden file. Keys begin with "data/" because a backup keeps the name of the
    // source folder itself.
    m_tree = {
        {u"data/a.txt"_qs, "alpha"},
        {u"data/empty"_qs, QByteArray()},
        {u"data/sub/deeper/b.bin"_qs, random},
        {u"data/sub/Ünïcode name.txt"_qs, QByteArray(100000, 'u')},
        {u"data/.hidden"_qs, "h"},
    };
    for (auto it = m_tree.cbegin(); it != m_tree.cend(); ++it)
        writeFile(m_base + u'/' + it.key(), it.value());
    // A program folder with the English texts for the windows.
    m_programFolder = BinDir + u'/';
    // Checked here so that a missing language file shows up at once and not as odd texts in the
    // window tests.
    QVERIFY(QFileInfo::exists(m_programFolder + u"Languages/english.kui"_qs));
}

void TestRestore::roundTrip_data()
{
    QTest::addColumn<int>("compress");
    QTest::addColumn<bool>("protect");
    QTest::addColumn<int>("encrypt");
    QTest::addColumn<QString>("produced"); // what the backup folder holds
    // For `encrypt`, 0 is off and 2 is the one method the engine accepts;
    // engineRefusesOtherCiphers() covers 1, 3 and 4.
    QTest::newRow("zip") << 1 << false << 0 << u"Backup.zip"_qs;
    QTest::newRow("protected zip") << 1 << true << 0 << u"Backup.zip"_qs;
    QTest::newRow("plain copy") << 0 << false << 0 << u"data/a.txt"_qs;
    QTest::newRow("encrypted copy") << 0 << false << 2 << u"data/a.txt.vwenc"_qs;
    QTest::newRow("encrypted zip") << 1 << false << 2 << u"Backup.zip.vwenc"_qs;
}

// Backs the tree up, undoes encryption with the decryptor window if there is any, then restores
// with the decompressor and compares every file. The encrypted copy ends early, since decrypting
// already gives the plain files back.
void TestRestore::roundTrip()
{
    QFETCH(int, compress);
    QFETCH(bool, protect);
    QFETCH(int, encrypt);
    QFETCH(QString, produced);
    // The euro sign is not ASCII: engine, window and password file must turn the secret into the
    // same bytes.
    const QString secret = u"corr€ct horse"_qs;
    // A folder for each row, named after its tag: "protected zip" works in "rt-protected-zip".
    const QString work = m_base + u"/rt-"_qs + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
    const QString dest = work + u"/backups"_qs;
    QStringList errors;
    QVERIFY2(backUp(dest, compress, protect, encrypt, secret, &errors), qPrintable(errors.join(u'\n')));
    QVERIFY2(QFileInfo::exists(dest + u'/' + produced), qPrintable(names(dest).join(u',')));

    if (encrypt) {
        // Nothing of the data is readable in the backup.
        for (auto it = m_tree.cbegin(); it != m_tree.cend(); ++it)
            QVERIFY(!QFileInfo::exists(dest + u'/' + it.key()));
        QVERIFY(!readFile(dest + u'/' + produced).contains("alpha"));
        // Goes through everything in the destination, not just the expected file, so a plain file
        // left beside the backup fails the test.
        for (const QString &name : names(dest))
            QVERIFY2(IsEncryptedBackupFile(dest + u'/' + name), qPrintable(name));
        const QString decrypted = work + u"/decrypted"_qs;
        int progress = -1;
        const QString log = decryptWithWindow(dest, decrypted, secret, compress == 0 ? screenshots() + u"/decryptor.png"_qs : QString(),
                                              &progress);
        // arg() fills both places marked %1: five files must give "Decrypted 5 of 5 files".
        QVERIFY2(!log.contains(u"Error"_qs) && log.contains(u"Decrypted %1 of %1 files"_qs.arg(names(dest).size())), qPrintable(log));
        QCOMPARE(progress, 1000);
        if (compress == 0) {
            QCOMPARE(contents(decrypted), m_tree);
            QFileInfo fi(decrypted + u"/data/a.txt"_qs);
            // Decrypted files must not be readable or writable by others, nor readable by the
            // group.
            QCOMPARE((fi.permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup)).toInt(), 0);
            return;
        }
        QCOMPARE(names(decrypted), QStringList{u"Backup.zip"_qs});
        produced = u"Backup.zip"_qs;
        // Puts the decrypted archive where an unencrypted backup would lie, so the steps below
        // serve both. It is moved out first because the destination folder is then deleted with
        // the encrypted archive in it.
        QVERIFY(QFile::rename(decrypted + u"/Backup.zip"_qs, work + u"/Backup.zip"_qs));
        QVERIFY(QDir(dest).removeRecursively());
        QVERIFY(QDir().mkpath(dest));
        QVERIFY(QFile::rename(work + u"/Backup.zip"_qs, dest + u"/Backup.zip"_qs));
    }

    const QString restored = work + u"/restored"_qs;
    // A Zip backup is handed over as the archive file, a plain copy as its folder.
    QStringList args{compress ? dest + u'/' + produced : dest, u"--to"_qs, restored};
    if (protect) {
        // A wrong or missing password gets nothing out.
        TRun none = runDecompressor(args);
        QCOMPARE(none.exitCode, 1);
        QVERIFY2(none.err.contains(u"password"_qs), qPrintable(none.err));
        QVERIFY(names(restored).isEmpty());
        // Written with a line end, which the program must not take as part of the password.
        // wrongPasswordWritesNothing() writes its file without one.
        writeFile(work + u"/password"_qs, secret.toUtf8() + "\n");
        args << u"--password-file"_qs << work + u"/password"_qs;
    }
    const TRun r = runDecompressor(args);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // Compares names and bytes together: a missing, an extra or a changed file fails.
    QCOMPARE(contents(restored), m_tree);
}

void TestRestore::encryptedArchiveKeepsItsEntries()
{
    // A second backup into the same folder updates the encrypted archive: the old entries stay.
    const QString work = m_base + u"/update"_qs;
    const QString source = work + u"/docs"_qs;
    writeFile(source + u"/old.txt"_qs, "old");
    const QString archive = work + u"/backups/Backup.zip.vwenc"_qs;
    QVERIFY(backUp(work + u"/backups"_qs, 1, false, 2, u"one"_qs, nullptr, source));
    writeFile(source + u"/new.txt"_qs, "new");
    // Removed from the source, so the second backup can only have old.txt if it carries the entry
    // over from the existing archive.
    QVERIFY(QFile::remove(source + u"/old.txt"_qs));
    QVERIFY(backUp(work + u"/backups"_qs, 1, false, 2, u"one"_qs, nullptr, source));
    TKeyCache keys(u"one"_qs);
    QString error;
    QCOMPARE(DecryptBackupFile(archive, work + u"/Backup.zip"_qs, keys, {}, &error), TCipherResult::Ok);
    TRestoreSource zip;
    QVERIFY2(zip.Open(work + u"/Backup.zip"_qs, &error), qPrintable(error));
    QStringList entries;
    for (const auto &e : zip.Entries())
        entries << e.name;
    // The order of entries in the archive does not matter here, only which ones there are.
    entries.sort();
    QCOMPARE(entries, (QStringList{u"docs/new.txt"_qs, u"docs/old.txt"_qs}));

    // With another passphrase the archive cannot be updated: it stays as it was.
    const QByteArray before = readFile(archive);
    QStringList errors;
    QVERIFY(!backUp(work + u"/backups"_qs, 1, false, 2, u"two"_qs, &errors, source));
    QVERIFY2(!errors.filter(u"cannot be updated"_qs).isEmpty(), qPrintable(errors.join(u'\n')));
    QCOMPARE(readFile(archive), before);
    // The engine's temporary folder is shared by the whole run, so leftovers of earlier tests
    // would show up here too.
    QVERIFY(QDir(m_base + u"/temp"_qs).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

void TestRestore::escapingEntriesWriteNothingOutside()
{
    const QString work = m_base + u"/escape"_qs;
    const QString archive = work + u"/evil.zip"_qs;
    QDir().mkpath(work);
    int code = 0;
    zip_t *z = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    QVERIFY(z);
    // The last argument 0 tells libzip not to free the buffer. It does not copy it either, and
    // reads it only in zip_close(), so `text` must live until then; string literals do.
    auto add = [z](const char *name, const char *text, bool link = false) {
        zip_source_t *s = zip_source_buffer(z, text, std::strlen(text), 0);
        const zip_int64_t i = zip_file_add(z, name, s, ZIP_FL_ENC_UTF_8);
        QVERIFY(i >= 0);
        // The Unix mode sits in the upper 16 bits of the external attributes: S_IFLNK | 0777 is
        // 0xA1FF, stored as 0xA1FF0000. The text of the entry is then the target of the link.
        if (link)
            zip_file_set_external_attributes(z, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, zip_uint32_t(S_IFLNK | 0777) << 16);
    };
    add("../escaped.txt", "out");
    add("a/../../escaped2.txt", "out");
    add("/tmp/vw-absolute-escape.txt", "out");
    add("..\\escaped3.txt", "out");
    // Comes down to the same path as the next entry. Both hold the same text, so the check of
    // ok.txt does not depend on which is written last.
    add("sub/../ok.txt", "fine"); // stays inside: allowed
    add("ok.txt", "fine");
    // Has to come before the entry that goes through it: the link can then already be on disk when
    // that entry's turn comes.
    add("up", "..", true);        // a link to the parent folder...
    add("up/through-link.txt", "out"); // ...is never followed
    QCOMPARE(zip_close(z), 0);

    const QString target = work + u"/target"_qs;
    const TRun r = runDecompressor({archive, u"--to"_qs, target});
    // Refused entries make the whole run end with 1, although the harmless ones are still written.
    QCOMPARE(r.exitCode, 1);
    for (const char *name : {"../escaped.txt", "a/../../escaped2.txt", "/tmp/vw-absolute-escape.txt", "..\\escaped3.txt"})
        QVERIFY2(r.err.contains(QString::fromUtf8(name)), qPrintable(r.err));
    QVERIFY2(r.err.contains(u"up/through-link.txt"_qs), qPrintable(r.err));
    // Lists the folder above the target, where the ".." entries and the one through the link would
    // land. The link itself is not listed, as it points to a folder.
    QCOMPARE(names(work), (QStringList{u"evil.zip"_qs, u"target/ok.txt"_qs}));
    // The absolute path lies outside the test's folder, so the listing above cannot show it.
    QVERIFY(!QFileInfo::exists(u"/tmp/vw-absolute-escape.txt"_qs));
    QCOMPARE(readFile(target + u"/ok.txt"_qs), QByteArray("fine"));
    QVERIFY(QFileInfo(target + u"/up"_qs).isSymLink());
}

void TestRestore::wrongPasswordWritesNothing()
{
    const QString work = m_base + u"/wrongpw"_qs;
    QVERIFY(backUp(work + u"/backups"_qs, 1, true, 0, u"right"_qs));
    writeFile(work + u"/password"_qs, "wrong");
    const TRun r = runDecompressor({work + u"/backups/Backup.zip"_qs, u"--to"_qs, work + u"/out"_qs,
                                    u"--password-file"_qs, work + u"/password"_qs});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(u"wrong password"_qs), qPrintable(r.err));
    QVERIFY(!QFileInfo::exists(work + u"/out"_qs) || names(work + u"/out"_qs).isEmpty());
    // "--to" without a folder after it: a wrong command line ends with 2, a failed restore with 1.
    const TRun usage = runDecompressor({work + u"/backups/Backup.zip"_qs, u"--to"_qs});
    QCOMPARE(usage.exitCode, 2);
}

void TestRestore::cipherRefusesWrongPassphraseAndChangedBytes_data()
{
    QTest::addColumn<QString>("passphrase");
    QTest::addColumn<int>("flipAt"); // -1: none; negative from the end below -1
    QTest::addColumn<int>("truncate");
    QTest::addColumn<int>("expected");
    const int damaged = int(TCipherResult::Damaged);
    QTest::newRow("right passphrase") << u"secret"_qs << -1 << 0 << int(TCipherResult::Ok);
    // Differs from the right passphrase only in the case of one letter.
    QTest::newRow("wrong passphrase") << u"Secret"_qs << -1 << 0 << int(TCipherResult::WrongPassphrase);
    // The nonce plays no part in the passphrase check, so the passphrase is accepted and the
    // change is noticed as damage.
    QTest::newRow("nonce byte") << u"secret"_qs << 33 << 0 << damaged;
    QTest::newRow("reserved header byte") << u"secret"_qs << 10 << 0 << damaged;
    QTest::newRow("first data byte") << u"secret"_qs << HeaderSize << 0 << damaged;
    // Ends up at size - 1 - TagSize, the last byte before the tag.
    QTest::newRow("last data byte") << u"secret"_qs << -2 - TagSize << 0 << damaged;
    QTest::newRow("tag byte") << u"secret"_qs << -2 << 0 << damaged;
    QTest::newRow("truncated") << u"secret"_qs << -1 << 1 << damaged;
    // Another salt gives another key from the same passphrase, so the stored check value no longer
    // fits. This cannot be told apart from a wrong passphrase.
    QTest::newRow("salt byte") << u"secret"_qs << 20 << 0 << int(TCipherResult::WrongPassphrase);
    // Without the right first bytes the file does not count as an encrypted backup at all, and the
    // passphrase does not come into it.
    QTest::newRow("magic") << u"secret"_qs << 0 << 0 << int(TCipherResult::NotEncrypted);
}

void TestRestore::cipherRefusesWrongPassphraseAndChangedBytes()
{
    QFETCH(QString, passphrase);
    QFETCH(int, flipAt);
    QFETCH(int, truncate);
    QFETCH(int, expected);
    const QString work = m_base + u"/cipher"_qs;
    QDir().mkpath(work);
    const QByteArray plain = QByteArray(300000, 'p') + "end";
    writeFile(work + u"/plain"_qs, plain);
    const TBackupKey key = TBackupKey::Create(u"secret"_qs, 1000);
    QString error;
    QCOMPARE(EncryptBackupFile(work + u"/plain"_qs, work + u"/file.vwenc"_qs, key, {}, &error), TCipherResult::Ok);
    // An encrypted file must not be readable by the group or by others either.
    QCOMPARE((QFileInfo(work + u"/file.vwenc"_qs).permissions() & (QFile::ReadOther | QFile::ReadGroup)).toInt(), 0);
    QByteArray bytes = readFile(work + u"/file.vwenc"_qs);
    // The data is not padded: 300003 bytes stay 300003, with just the header and the tag added.
    QCOMPARE(bytes.size(), HeaderSize + plain.size() + TagSize);
    if (flipAt != -1) {
        // Negative values count from the end: -2 gives size - 1, the last byte. -1 would give
        // size, one past the end, which is why it is free to mean "no change".
        const int at = flipAt >= 0 ? flipAt : int(bytes.size()) + flipAt + 1;
        // Flipping one bit always gives a different byte, whatever stood there.
        bytes[at] = char(bytes[at] ^ 0x01);
    }
    bytes.chop(truncate);
    writeFile(work + u"/file.vwenc"_qs, bytes);
    writeFile(work + u"/out"_qs, "kept"); // an existing file stays as it was on failure
    TKeyCache keys(passphrase);
    const TCipherResult r = DecryptBackupFile(work + u"/file.vwenc"_qs, work + u"/out"_qs, keys, {}, &error);
    QCOMPARE(int(r), expected);
    QCOMPARE(readFile(work + u"/out"_qs), r == TCipherResult::Ok ? plain : QByteArray("kept"));
    // The three are plain, file.vwenc and out. The rows share this folder and overwrite the same
    // names, so the number holds for each row.
    QCOMPARE(QDir(work).entryList(QDir::Files).size(), 3); // no temporary file left
}

// tests/data/cipher/example.vwenc was made from the documented layout by another implementation
// (make_example.py beside it): the program reads it, and derives the same check value.
void TestRestore::decryptsFileMadeElsewhere()
{
    const QString example = QStringLiteral(VW_TEST_DATA_DIR "/cipher/example.vwenc");
    // Ends in a letter outside ASCII, so both implementations must encode the passphrase in the
    // same way.
    const QString passphrase = u"fixed passphrase \u00e9"_qs;
    const QByteArray plain = QByteArray("An encrypted backup file made outside the program.\n").repeated(3);
    const QByteArray bytes = readFile(example);
    QCOMPARE(bytes.size(), HeaderSize + plain.size() + TagSize);
    QVERIFY(IsEncryptedBackupFile(example));
    // The 16 bytes 0x10 to 0x1F, the salt that example.vwenc was made with.
    QByteArray salt;
    for (char c = 0x10; c < 0x20; ++c)
        salt.append(c);
    const TBackupKey key = TBackupKey::Derive(passphrase, salt, 1000);
    // The check value takes up bytes 44 to 59 of the header. Comparing it directly tests the key
    // derivation apart from the decryption.
    QCOMPARE(key.check, bytes.mid(44, 16));

    const QString work = m_base + u"/elsewhere"_qs;
    QDir().mkpath(work);
    QString error;
    TKeyCache keys(passphrase);
    QCOMPARE(DecryptBackupFile(example, work + u"/out"_qs, keys, {}, &error), TCipherResult::Ok);
    QCOMPARE(readFile(work + u"/out"_qs), plain);
    // The same phrase with a plain "e": dropping the accent must not give the same key.
    TKeyCache wrong(u"fixed passphrase e"_qs);
    QCOMPARE(DecryptBackupFile(example, work + u"/wrong"_qs, wrong, {}, &error), TCipherResult::WrongPassphrase);
    // Where no output file existed before, a failure must not leave one.
    QVERIFY(!QFileInfo::exists(work + u"/wrong"_qs));
}

void TestRestore::decryptorWindowReportsWrongPassphrase()
{
    const QString work = m_base + u"/wrongphrase"_qs;
    QVERIFY(backUp(work + u"/backups"_qs, 0, false, 2, u"right"_qs));
    // Starts at -1, so that the 0 expected below must have been read from the bar.
    int progress = -1;
    const QString log = decryptWithWindow(work + u"/backups"_qs, work + u"/out"_qs, u"wrong"_qs, QString(), &progress);
    QVERIFY2(log.contains(u"Wrong passphrase"_qs) && log.contains(u"Decrypted 0 of"_qs), qPrintable(log));
    QVERIFY(names(work + u"/out"_qs).isEmpty());
    // Nothing was decrypted: the bar is not full.
    QCOMPARE(progress, 0);
}

void TestRestore::engineRefusesOtherCiphers_data()
{
    QTest::addColumn<int>("encrypt");
    QTest::addColumn<QString>("passphrase");
    QTest::addColumn<QString>("logged");
    QTest::newRow("public key") << 1 << u"x"_qs << u"only AES-256"_qs;
    QTest::newRow("Blowfish") << 3 << u"x"_qs << u"only AES-256"_qs;
    QTest::newRow("DES") << 4 << u"x"_qs << u"only AES-256"_qs;
    QTest::newRow("no passphrase") << 2 << QString() << u"no passphrase"_qs;
}

// Each row must fail with its own reason in the log, not just fail somehow.
void TestRestore::engineRefusesOtherCiphers()
{
    QFETCH(int, encrypt);
    QFETCH(QString, passphrase);
    QFETCH(QString, logged);
    const QString dest = m_base + u"/refused"_qs;
    QStringList errors;
    QVERIFY(!backUp(dest, 0, false, encrypt, passphrase, &errors));
    QVERIFY2(!errors.filter(logged).isEmpty(), qPrintable(errors.join(u'\n')));
    // The refusal comes before the destination folder is made. The rows share this path, which
    // works because none of them may create it.
    QVERIFY(!QFileInfo::exists(dest));
}

void TestRestore::decompressorWindow()
{
    const QString work = m_base + u"/window"_qs;
    QVERIFY(backUp(work + u"/backups"_qs, 1, true, 0, u"pw"_qs));
    // Declared before the window that uses it, so it is destroyed after it.
    TTranslator translator(m_programFolder + u"Languages/"_qs, m_programFolder);
    Tform_Decompressor w(translator);
    w.show();
    auto *status = w.findChild<QLabel *>(u"l_Status"_qs);
    // Protected: the password is asked for first. Opening runs on the worker.
    QSignalSpy opened(&w, &Tform_Decompressor::BackupOpened);
    // true says only that opening has begun. How it went arrives later, as the first argument of
    // BackupOpened.
    QVERIFY(w.OpenBackup(work + u"/backups/Backup.zip"_qs));
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, Deadline);
    QCOMPARE(opened.at(0).at(0).toBool(), false);
    // Compared through the translator, so the test does not depend on the English wording.
    QCOMPARE(status->text(), translator.Message(735));
    w.findChild<QLineEdit *>(u"e_Password"_qs)->setText(u"pw"_qs);
    QVERIFY(w.OpenBackup(work + u"/backups/Backup.zip"_qs));
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 2, Deadline);
    QCOMPARE(opened.at(1).at(0).toBool(), true);
    auto *list = w.findChild<QTreeWidget *>(u"lv_Files"_qs);
    // The list is flat: one top-level row for each file with its full path, and no rows for
    // folders.
    QCOMPARE(list->topLevelItemCount(), m_tree.size());
    QStringList listed;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        listed << list->topLevelItem(i)->text(0);
    listed.sort();
    QCOMPARE(listed, m_tree.keys());

    // Two chosen files only.
    w.findChild<QLineEdit *>(u"e_Target"_qs)->setText(work + u"/chosen"_qs);
    // Picks two of the five files, a.txt and the one with the non-ASCII name.
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        list->topLevelItem(i)->setSelected(list->topLevelItem(i)->text(0).endsWith(u".txt"_qs));
    QSignalSpy done(&w, &Tform_Decompressor::ExtractionDone);
    w.findChild<QPushButton *>(u"b_ExtractSelected"_qs)->click();
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, Deadline);
    QCOMPARE(done.at(0).at(0).toBool(), true);
    // Chosen files keep their folders below the target.
    QCOMPARE(names(work + u"/chosen"_qs), (QStringList{u"data/a.txt"_qs, u"data/sub/Ünïcode name.txt"_qs}));

    // All of it, with the screenshot of the window after it.
    w.findChild<QLineEdit *>(u"e_Target"_qs)->setText(work + u"/all"_qs);
    w.findChild<QPushButton *>(u"b_ExtractAll"_qs)->click();
    // The same spy goes on counting, so the second extraction is its second signal.
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, Deadline);
    QCOMPARE(contents(work + u"/all"_qs), m_tree);
    QCOMPARE(w.findChild<QProgressBar *>(u"pb_Progress"_qs)->value(), 1000);
    QVERIFY(w.grab().save(screenshots() + u"/decompressor.png"_qs));
}

// Starts a long extraction, cancels it at once and checks that it ends early, reports this and
// leaves no partial files.
void TestRestore::decompressorWindowCancels()
{
    const QString work = m_base + u"/cancel"_qs;
    QDir().mkpath(work);
    // Many pieces, so that Cancel lands while the worker runs.
    const QString archive = work + u"/big.zip"_qs;
    int code = 0;
    zip_t *z = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    QVERIFY(z);
    // 40 entries of 8 MiB make 320 MiB to unpack, while equal bytes keep the archive small. All
    // entries share this buffer, which must live until zip_close() has read it.
    QByteArray data(8 * 1024 * 1024, 'z');
    for (int i = 0; i < 40; ++i) {
        zip_source_t *s = zip_source_buffer(z, data.constData(), zip_uint64_t(data.size()), 0);
        QVERIFY(zip_file_add(z, QStringLiteral("f%1.bin").arg(i).toUtf8().constData(), s, 0) >= 0);
    }
    QCOMPARE(zip_close(z), 0);
    TTranslator translator(m_programFolder + u"Languages/"_qs, m_programFolder);
    Tform_Decompressor w(translator);
    w.show();
    QSignalSpy opened(&w, &Tform_Decompressor::BackupOpened);
    QVERIFY(w.OpenBackup(archive));
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, Deadline);
    QCOMPARE(opened.at(0).at(0).toBool(), true);
    w.findChild<QLineEdit *>(u"e_Target"_qs)->setText(work + u"/out"_qs);
    QSignalSpy done(&w, &Tform_Decompressor::ExtractionDone);
    w.findChild<QPushButton *>(u"b_ExtractAll"_qs)->click();
    // The event loop does not run between the click on Extract and the one on Cancel, so the
    // worker gets only a moment.
    QVERIFY(w.IsBusy());
    QVERIFY(w.findChild<QPushButton *>(u"b_Cancel"_qs)->isEnabled());
    w.findChild<QPushButton *>(u"b_Cancel"_qs)->click();
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, Deadline);
    // A cancelled extraction still sends ExtractionDone, with false. Without the signal the wait
    // above would run into the deadline.
    QCOMPARE(done.at(0).at(0).toBool(), false);
    QCOMPARE(w.findChild<QLabel *>(u"l_Status"_qs)->text(), translator.Message(739));
    const QStringList left = names(work + u"/out"_qs);
    // Fewer than 40 files shows that Cancel took effect before the end. Files already finished may
    // stay, but no name with .vwpart may be left.
    QVERIFY2(left.size() < 40 && left.filter(u".vwpart"_qs).isEmpty(), qPrintable(left.join(u',')));
}

// Makes the main function with a QApplication, which the windows need. The moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestRestore)
#include "tst_restore.moc"
