/*
 * Tests the modal wait window that deletes backup trees, deletes FTP backups and sets archive
 * flags, together with the functions that run such work for a backup record, a history or a task's
 * sources. A test puts files in a temporary directory, runs the operation against a recording
 * host, then compares what is left on disk with the lines, error flags and lock counts the host
 * collected. Windows driven directly get their mode and inputs before ExecModal, which runs them
 * to their end. Stopping is tried both by pressing the window's button and by raising the host's
 * abort flag, and the two must lead to the same outcome: nothing further is touched and the result
 * says so.
 */
#include "model/CommaText.h"
#include "model/History.h"
#include "model/FTPAddress.h"
#include "model/KesCommonW.h"
#include "model/StoredPassword.h"
#include "platform/FileSystem.h"
#include "support/FormFixture.h"
#include "support/ModalDriver.h"
#include "support/PythonPeer.h"
#include "task/DeleteBackupFiles.h"
#include "task/MarkSources.h"
#include "model/Task.h"
#include "ui/LongOperationHost.h"
#include "task/interface_Canceler.h"

#include <QFile>
#include <QTemporaryDir>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

// Expected strings in the tests are these texts with the placeholder filled, so message 473 for
// a.zip gives "Deleting a.zip"; a changed wording here breaks the comparisons. Messages 271 and
// 434 read the same, so a logged line does not tell which of them was used.
const QMap<QString, QString> Texts{{u"B_CANCEL"_qs, u"Cancel"_qs}, {u"597"_qs, u"Please wait"_qs}};
const QMap<QString, QString> Messages{
    {u"271"_qs, u"Deleted %s"_qs},
    {u"428"_qs, u"Could not delete %s"_qs},
    {u"429"_qs, u"Deleted the folder %s"_qs},
    {u"430"_qs, u"Could not delete the folder %s"_qs},
    {u"431"_qs, u"Not on an FTP server: %s"_qs},
    {u"404"_qs, u"Could not connect to %s, port %d: %s"_qs},
    {u"434"_qs, u"Deleted %s"_qs},
    {u"437"_qs, u"Files deleted: %d"_qs},
    {u"438"_qs, u"Deleted the folder %s"_qs},
    {u"471"_qs, u"Parked: %s"_qs},
    {u"473"_qs, u"Deleting %s"_qs},
    {u"474"_qs, u"Marking %s"_qs},
    {u"458"_qs, u"Marking the source %s"_qs},
};

// Records what the code under test tells its host. The abort flag latches: no method here lowers
// it again, so a run that must not be aborted needs a new host.
class TFakeHost : public ILongOperationHost
{
public:
    QStringList Lines;
    // Runs parallel to Lines: entry i tells whether line i was logged as an error.
    QList<bool> Errors;
    // Comparing Locks with Unlocks shows whether each lock was released; zero locks shows that the
    // tray menu was left alone.
    int Locks = 0;
    int Unlocks = 0;
    int AbortCalls = 0;
    bool Aborted = false;
    int AbortAfterLines = -1; // raise the abort flag once this many lines were logged

    void LogLine(const QString &text, bool isError) override
    {
        Lines << text;
        Errors << isError;
        // The line is appended before the count is tested, so a limit of 1 raises the flag within
        // the first call and a limit of 0 would act the same. A negative limit turns this off.
        if (AbortAfterLines >= 0 && Lines.size() >= AbortAfterLines)
            Aborted = true;
    }
    void LockTrayMenu() override { ++Locks; }
    void UnlockTrayMenu() override { ++Unlocks; }
    void AbortLongOperation() override
    {
        // Counted apart from the flag, so a test can tell a cancel passed on by the window from an
        // abort raised by AbortAfterLines, which leaves this count at 0.
        ++AbortCalls;
        Aborted = true;
    }
    bool LongOperationAborted() const override { return Aborted; }
    QWidget *HostWindow() override { return nullptr; }
};

// Presses Cancel in every canceler window as its operation is about to begin, as a user who
// cancels at once; fails the test if a window is still open at the deadline.
class TCancelAtStart : public QObject
{
public:
    // A filter on the application object sees the events of all objects in its thread, so windows
    // created deep inside the code under test are reached without a pointer to them. It stays
    // active for the lifetime of this object, which is why the user of this class limits its
    // scope.
    TCancelAtStart() { qApp->installEventFilter(this); }
    ~TCancelAtStart() override { qApp->removeEventFilter(this); }
    int Windows = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The event number alone is not enough, because the filter also sees events of unrelated
        // objects; the cast makes sure that the receiver is a canceler window.
        if (event->type() == QEvent::Type(Tform_Canceler::StartMessage))
            if (auto *canceler = qobject_cast<Tform_Canceler *>(watched)) {
                ++Windows;
                // click() calls the button's handlers before it returns, so the cancel is already
                // in place when the start event reaches the window.
                canceler->b_Cancel->click();
            }
        // The event is passed on, so the window still begins its operation and has to notice the
        // cancel by itself.
        return false;
    }

private:
    // A source location taken in a default member initializer is that of the constructor, so it
    // points at this class and not at the test that uses it.
    ModalDriverDetail::TModalWatch m_watch{"the wait window", ModalDeadlineMs, std::source_location::current()};
};

// Creates the parent folders too. QVERIFY leaves only the function it stands in, so a failure here
// is recorded while the calling test goes on.
void MakeFile(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("data");
}

} // namespace

// Qt Test runs the private slots in the order of declaration, with initTestCase first and
// cleanupTestCase last; a slot ending in _data supplies the rows for the slot of the same name.
class TestCanceler : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void deleteTreeOnceVisible();
    void cancelStopsTreeDeletion();
    void archiveAttributes_data();
    void archiveAttributes();
    void ftpBackup_data();
    void ftpBackup();
    void ftpBackupOnServer();
    void deleteBackupFiles();
    void parkedBackupIsKept_data();
    void parkedBackupIsKept();
    void abortStopsAfterCurrentItem();
    void ftpDestinationGoesToCanceler();
    void abortKeepsRecordsNotReached();
    void cancelStopsMarkingSources();

private:
    // One set of texts serves all tests: made in initTestCase, dropped in cleanupTestCase.
    std::unique_ptr<TFormFixture> m_Fixture;
};

void TestCanceler::initTestCase()
{
    m_Fixture = std::make_unique<TFormFixture>(Texts, Messages);
}

void TestCanceler::cleanupTestCase()
{
    m_Fixture.reset();
}

void TestCanceler::deleteTreeOnceVisible()
{
    QTemporaryDir tmp;
    const QString root = tmp.filePath(u"backup"_qs);
    MakeFile(root + u"/a.zip"_qs);
    MakeFile(root + u"/sub/b.zip"_qs);

    TFakeHost host;
    Tform_Canceler canceler(&host);
    canceler.Mode = Tform_Canceler::ModeDeleteTree;
    canceler.Path = root;
    QStringList reports;
    bool visibleAtStart = false;
    // The lambda runs inside the operation, in the same thread. Visibility is therefore sampled at
    // the first report, which proves that work begins only once the window is shown.
    connect(&canceler, &Tform_Canceler::Reported, this, [&](const QString &text) {
        if (reports.isEmpty())
            visibleAtStart = canceler.isVisible();
        reports << text;
    });
    if (!ExecModal(canceler, "the wait window")) // runs and closes by itself
        return;

    QVERIFY(visibleAtStart);
    QCOMPARE(canceler.windowTitle(), u"Please wait"_qs);
    QCOMPARE(canceler.b_Cancel->text(), u"Cancel"_qs);
    QCOMPARE(canceler.size(), QSize(428, 72));
    // Reports name the bare file, even for sub/b.zip, while the host gets a single line with the
    // full path for the whole tree.
    QVERIFY(reports.contains(u"Deleting a.zip"_qs));
    QVERIFY(reports.contains(u"Deleting b.zip"_qs));
    QVERIFY(!QFileInfo::exists(root));
    QCOMPARE(host.Lines, QStringList{u"Deleted the folder "_qs + root});
    QCOMPARE(host.Errors, QList<bool>{false});
    QCOMPARE(host.AbortCalls, 0);
}

void TestCanceler::cancelStopsTreeDeletion()
{
    QTemporaryDir tmp;
    const QString root = tmp.filePath(u"backup"_qs);
    for (int i = 0; i < 5; ++i)
        MakeFile(root + u"/f%1.zip"_qs.arg(i));

    TFakeHost host;
    Tform_Canceler canceler(&host);
    canceler.Mode = Tform_Canceler::ModeDeleteTree;
    canceler.Path = root;
    // The click comes from within the first report. The guard keeps later reports from clicking
    // again, which would blur the count of abort calls checked below.
    connect(&canceler, &Tform_Canceler::Reported, this, [&] {
        if (!canceler.Cancelled())
            canceler.b_Cancel->click();
    });
    if (!ExecModal(canceler, "the wait window"))
        return;

    QVERIFY(canceler.Cancelled());
    QVERIFY(!canceler.isVisible());
    // A partly emptied tree counts as a failure: 5 - 1 = 4 files remain, the folder stays and the
    // only line logged is an error.
    QVERIFY(QFileInfo(root).isDir());
    QCOMPARE(QDir(root).entryList(QDir::Files).size(), 4); // stopped after the first file
    QCOMPARE(host.Lines, QStringList{u"Could not delete the folder "_qs + root});
    QCOMPARE(host.Errors, QList<bool>{true});
    QCOMPARE(host.AbortCalls, 1); // the main window's loops stop too
}

void TestCanceler::archiveAttributes_data()
{
    QTest::addColumn<bool>("recursive");
    QTest::newRow("this folder only") << false;
    QTest::newRow("with subfolders") << true;
}

void TestCanceler::archiveAttributes()
{
    QFETCH(bool, recursive);
    QTemporaryDir tmp;
    const QString root = tmp.filePath(u"src"_qs);
    MakeFile(root + u"/a.txt"_qs);
    MakeFile(root + u"/.hidden"_qs);
    MakeFile(root + u"/sub/b.txt"_qs);
    // Serves two ends: it probes whether the file system can store the flag, and it clears a.txt
    // so that a flag found later was set by the window. The other files stay as created, and the
    // row without subfolders relies on a new file reading as unflagged.
    if (!vw::platform::SetArchiveFlag(root + u"/a.txt"_qs, false))
        QSKIP("this file system keeps no user attributes");

    TFakeHost host;
    Tform_Canceler canceler(&host);
    canceler.Mode = Tform_Canceler::ModeSetArchive;
    canceler.Path = root;
    canceler.Recursive = recursive;
    QStringList reports;
    connect(&canceler, &Tform_Canceler::Reported, this, [&](const QString &text) { reports << text; });
    if (!ExecModal(canceler, "the wait window"))
        return;

    QVERIFY(vw::platform::ArchiveFlag(root + u"/a.txt"_qs));
    // QDir leaves hidden entries out unless asked for them, so this catches a listing made with
    // the default filters.
    QVERIFY(vw::platform::ArchiveFlag(root + u"/.hidden"_qs));
    QCOMPARE(vw::platform::ArchiveFlag(root + u"/sub/b.txt"_qs), recursive);
    QVERIFY(reports.contains(u"Marking a.txt"_qs));
    QCOMPARE(reports.contains(u"Marking b.txt"_qs), recursive);
    QVERIFY(host.Lines.isEmpty()); // the caller logs
}

void TestCanceler::ftpBackup_data()
{
    QTest::addColumn<int>("kind");
    // An empty text means that the wording is not compared; the row then checks just that one
    // error line was logged.
    QTest::addColumn<QString>("expected");
    QTest::newRow("not an FTP location") << 1 << u"Not on an FTP server: /backups/x"_qs;
    QTest::newRow("FTP location") << 2 << QString();
}

void TestCanceler::ftpBackup()
{
    QFETCH(int, kind);
    QFETCH(QString, expected);
    TBackup record;
    record.Destination = MakeLocationItem(kind, u"/backups/x"_qs);
    TFakeHost host;
    Tform_Canceler canceler(&host);
    canceler.Mode = Tform_Canceler::ModeDeleteFtpBackup;
    // The window gets a pointer to the local record. The record is declared first and so is
    // destroyed after the window.
    canceler.History = &record;
    if (!ExecModal(canceler, "the wait window"))
        return;
    QCOMPARE(host.Lines.size(), 1);
    QCOMPARE(host.Errors, QList<bool>{true});
    if (!expected.isEmpty())
        QCOMPARE(host.Lines.first(), expected);
    QVERIFY(!canceler.Succeeded()); // never reported as done
}

// A backup on a real FTP server: its files and its folder go, the rest of the server stays.
void TestCanceler::ftpBackupOnServer()
{
    // Declared before the server, so the directory is removed only after the server object is
    // gone.
    QTemporaryDir home;
    PythonPeer server;
    QString error;
    QVERIFY2(server.Start(u"ftp_server.py"_qs, {u"--home"_qs, home.path()}, &error), qPrintable(error));
    // Returns its result instead of using QVERIFY inside, so the caller's QVERIFY can end the test
    // itself.
    auto write = [&](const QString &rel) {
        QDir().mkpath(QFileInfo(home.filePath(rel)).path());
        QFile f(home.filePath(rel));
        return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
    };
    for (const char *rel : {"b/one.txt", "b/two.txt", "b/set/sub/three.txt", "b/other.txt"})
        QVERIFY(write(QString::fromLatin1(rel)));
    TFTPAddress address;
    address.Host = u"127.0.0.1"_qs;
    // The port can be read only from a started server, so Start has to come before the address is
    // built.
    address.Port = server.Port();
    address.UserName = u"anna"_qs;
    address.Password = StorePassword(u"secret"_qs);
    address.WorkingDirectory = u"/b"_qs;
    address.Passive = true;
    TBackup record;
    record.Destination = MakeLocationItem(2, address.EncodeAddress());
    // Files is nested here: an outer list of two entries, each a comma text of location items,
    // unlike the flat lists of the local records below. The first item has a full path; two.txt
    // has none and is found in the working directory /b.
    record.Files = ToCommaText({ToCommaText({MakeLocationItem(0, u"/b/one.txt"_qs), MakeLocationItem(0, u"two.txt"_qs)}),
                                ToCommaText({MakeLocationItem(1, u"/b/set"_qs)})});
    TFakeHost host;
    Tform_Canceler canceler(&host);
    canceler.Mode = Tform_Canceler::ModeDeleteFtpBackup;
    canceler.History = &record;
    if (!ExecModal(canceler, "the wait window"))
        return;
    QVERIFY2(canceler.Succeeded(), qPrintable(host.Lines.join(u'\n')));
    QVERIFY(!host.Errors.contains(true));
    // The count covers files and not folders: one.txt, two.txt and the three.txt inside set.
    QVERIFY(host.Lines.contains(u"Files deleted: 3"_qs));
    QVERIFY(!QFileInfo::exists(home.filePath(u"b/one.txt"_qs)));
    QVERIFY(!QFileInfo::exists(home.filePath(u"b/two.txt"_qs)));
    QVERIFY(!QFileInfo::exists(home.filePath(u"b/set"_qs)));
    // It lies in the working directory too but is not listed in Files, so it must survive.
    QVERIFY(QFileInfo::exists(home.filePath(u"b/other.txt"_qs)));
}

// Four items cover the cases: a file, a folder, a missing file and a relative name. Each gives one
// line in list order, and a failed item does not stop the ones after it.
void TestCanceler::deleteBackupFiles()
{
    QTemporaryDir tmp;
    const QString file = tmp.filePath(u"set/full.zip"_qs);
    const QString folder = tmp.filePath(u"set/mirror"_qs);
    const QString missing = tmp.filePath(u"set/gone.zip"_qs);
    const QString keep = tmp.filePath(u"set/other.zip"_qs);
    MakeFile(file);
    MakeFile(folder + u"/x/y.txt"_qs);
    MakeFile(keep);

    TBackup record;
    record.Destination = MakeLocationItem(1, tmp.filePath(u"set"_qs));
    // The destination really holds a file called other.zip, so joining the relative item to the
    // destination would delete it and fail the check on keep.
    record.Files = ToCommaText({MakeLocationItem(0, file), MakeLocationItem(1, folder), MakeLocationItem(0, missing),
                                MakeLocationItem(0, u"other.zip"_qs)});
    TFakeHost host;
    // The relative item may still be somewhere: the record has to stay.
    QVERIFY(!DeleteBackupFiles(record, host));

    QVERIFY(!QFileInfo::exists(file));
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(QFileInfo::exists(keep)); // a relative item is never resolved against the current folder
    const QStringList expected{u"Deleted "_qs + file, u"Deleted the folder "_qs + folder,
                               u"Could not delete "_qs + missing, u"Could not delete other.zip"_qs};
    QCOMPARE(host.Lines, expected);
    QCOMPARE(host.Errors, (QList<bool>{false, false, true, true}));
    // One balanced pair of calls for all four items.
    QCOMPARE(host.Locks, 1);
    QCOMPARE(host.Unlocks, 1);
}

void TestCanceler::parkedBackupIsKept_data()
{
    QTest::addColumn<bool>("ftp");
    QTest::newRow("local") << false;
    QTest::newRow("ftp") << true; // parked wins before the destination is looked at
}

void TestCanceler::parkedBackupIsKept()
{
    QFETCH(bool, ftp);
    QTemporaryDir tmp;
    const QString file = tmp.filePath(u"full.zip"_qs);
    MakeFile(file);
    // The ID is given explicitly because the logged line has to show it.
    TBackup record(u"{11111111-2222-3333-4444-555555555555}"_qs);
    record.Parked = true;
    record.Destination = ftp ? MakeLocationItem(2, u"ftp.example.com"_qs) : MakeLocationItem(1, tmp.path());
    record.Files = ToCommaText({MakeLocationItem(0, file)});
    TFakeHost host;
    QVERIFY(!DeleteBackupFiles(record, host));
    QVERIFY(QFileInfo::exists(file));
    QCOMPARE(host.Lines, QStringList{u"Parked: {11111111-2222-3333-4444-555555555555}"_qs});
    QCOMPARE(host.Errors, QList<bool>{true});
    QCOMPARE(host.Locks, 0); // no canceler window
}

void TestCanceler::abortStopsAfterCurrentItem()
{
    {
        // Without an abort, every file gone (a missing one included) lets the record go.
        QTemporaryDir tmp;
        const QString file = tmp.filePath(u"a.zip"_qs);
        MakeFile(file);
        TBackup record;
        record.Destination = MakeLocationItem(1, tmp.path());
        record.Files = ToCommaText({MakeLocationItem(0, file), MakeLocationItem(0, tmp.filePath(u"gone.zip"_qs))});
        TFakeHost host;
        // The missing file does not keep the record, whereas the relative item in
        // deleteBackupFiles does: an absolute path that is absent is known to be gone.
        QVERIFY(DeleteBackupFiles(record, host));
    }
    QTemporaryDir tmp;
    const QString first = tmp.filePath(u"a.zip"_qs);
    const QString second = tmp.filePath(u"b.zip"_qs);
    MakeFile(first);
    MakeFile(second);
    TBackup record;
    record.Destination = MakeLocationItem(1, tmp.path());
    record.Files = ToCommaText({MakeLocationItem(0, first), MakeLocationItem(0, second)});
    TFakeHost host;
    // The line logged for the first file raises the flag, so the second file must not be tried.
    host.AbortAfterLines = 1;
    QVERIFY(!DeleteBackupFiles(record, host));
    QVERIFY(!QFileInfo::exists(first));
    QVERIFY(QFileInfo::exists(second));
    QCOMPARE(host.Lines.size(), 1);
}

void TestCanceler::ftpDestinationGoesToCanceler()
{
    QTemporaryDir tmp;
    const QString file = tmp.filePath(u"a.zip"_qs);
    MakeFile(file);
    TBackup record;
    record.Destination = MakeLocationItem(2, u"ftp.example.com"_qs);
    // Lists a local file that exists, so the test would notice if an FTP record were handled by
    // the local branch.
    record.Files = ToCommaText({MakeLocationItem(0, file)});
    TFakeHost host;
    QVERIFY(!DeleteBackupFiles(record, host)); // never known to be gone
    QVERIFY(QFileInfo::exists(file)); // local files of the list are not touched
    QCOMPARE(host.Locks, 1);
    QCOMPARE(host.Unlocks, 1);
    QCOMPARE(host.Errors, QList<bool>{true});
}

// A task's backups are deleted from the last to the first; an abort keeps every record whose
// files are still there, so the task (and its history) is kept too.
void TestCanceler::abortKeepsRecordsNotReached()
{
    QTemporaryDir tmp;
    TBackupList history;
    QStringList files;
    for (int i = 0; i < 3; ++i) {
        files << tmp.filePath(u"b%1.zip"_qs.arg(i));
        MakeFile(files.last());
        auto record = std::make_unique<TBackup>();
        record->Destination = MakeLocationItem(1, tmp.path());
        record->Files = ToCommaText({MakeLocationItem(0, files.last())});
        history.Append(std::move(record));
    }
    // Copied as strings, because the call below may remove records from the history.
    const QString first = history.Get(0)->BackupID;
    const QString second = history.Get(1)->BackupID;
    TFakeHost host;
    host.AbortAfterLines = 1; // Cancel while the last backup goes
    // Only the last record, index 2, loses its file before the flag is seen, so 3 - 1 = 2 records
    // remain in their old order.
    QVERIFY(!DeleteHistoryBackups(history, host));
    QCOMPARE(history.Count(), 2);
    QCOMPARE(history.Get(0)->BackupID, first);
    QCOMPARE(history.Get(1)->BackupID, second);
    QVERIFY(QFileInfo::exists(files.at(0)));
    QVERIFY(QFileInfo::exists(files.at(1)));
    QVERIFY(!QFileInfo::exists(files.at(2)));

    // Without an abort every record goes with its files; a parked one stays and lets the task go.
    history.Get(0)->Parked = true;
    // A new host is needed, as the flag of the first one is still raised. This run removes record
    // 1 and skips the parked record 0, yet returns true, whereas DeleteBackupFiles returns false
    // for a parked record.
    TFakeHost calm;
    QVERIFY(DeleteHistoryBackups(history, calm));
    QCOMPARE(history.Count(), 1);
    QVERIFY(QFileInfo::exists(files.at(0)));
    QVERIFY(!QFileInfo::exists(files.at(1)));
}

// Cancel in the first folder's wait window leaves the task's other sources unmarked.
void TestCanceler::cancelStopsMarkingSources()
{
    QTemporaryDir tmp;
    const QString first = tmp.filePath(u"one"_qs);
    const QString second = tmp.filePath(u"two"_qs);
    const QString single = tmp.filePath(u"single.txt"_qs);
    // The order matters: the first three entries are the files of the first folder, and the count
    // at the end relies on it.
    const QStringList all{first + u"/a.txt"_qs, first + u"/b.txt"_qs, first + u"/c.txt"_qs, second + u"/d.txt"_qs, single};
    for (const QString &f : all)
        MakeFile(f);
    if (!vw::platform::SetArchiveFlag(single, false))
        QSKIP("this file system keeps no user attributes");
    TTask task;
    task.IncludeSubdirectories = true;
    task.Source = ToCommaText({MakeLocationItem(1, first), MakeLocationItem(1, second), MakeLocationItem(0, single)});

    {
        // Without Cancel every file is marked and each source logged.
        TFakeHost host;
        QVERIFY(MarkTaskSources(task, host));
        for (const QString &f : all)
            QVERIFY2(vw::platform::ArchiveFlag(f), qPrintable(f));
        QCOMPARE(host.Lines, (QStringList{u"Marking the source "_qs + first, u"Marking the source "_qs + second,
                                          u"Marking the source "_qs + single}));
        // Clears the flags again, so that marks found after the second run come from that run.
        for (const QString &f : all)
            QVERIFY(vw::platform::SetArchiveFlag(f, false));
    }
    TFakeHost host;
    {
        TCancelAtStart cancel;
        QVERIFY(!MarkTaskSources(task, host));
        // One window for three sources: the second folder must not even open its own.
        QCOMPARE(cancel.Windows, 1);
    }
    QCOMPARE(host.AbortCalls, 1);
    // The exact number is left open; it is enough that fewer than the folder's three files were
    // marked.
    int marked = 0;
    for (int i = 0; i < 3; ++i)
        marked += vw::platform::ArchiveFlag(all.at(i)) ? 1 : 0;
    QVERIFY(marked < 3); // stopped inside the first folder
    QVERIFY(!vw::platform::ArchiveFlag(second + u"/d.txt"_qs));
    QVERIFY(!vw::platform::ArchiveFlag(single));
    // The first source is logged although its marking was cut short; the ones never begun are not.
    QCOMPARE(host.Lines, QStringList{u"Marking the source "_qs + first});
}

// The windows need a full widget application, which this macro creates. The moc include after it
// is required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestCanceler)
#include "tst_canceler.moc"
