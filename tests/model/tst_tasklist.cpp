/*
 * Drives the task list through its file: tasks are built in memory, saved, compared byte for byte,
 * and read back by a second list or by the same one. The expected data comes from two sources that
 * must stay in step, the stored fixture one_task.txt and the task built by fixtureTask. The
 * data-driven tests swap single lines or whole encodings into a serialized block and check what
 * the parser makes of them. The rest cover lookups, clones, renewed IDs and reloads, together with
 * the history file kept beside the list under each ID. Each test starts with an empty folder of
 * its own.
 */
#include "model/StorageFixtures.h"
#include "model/CommaText.h"
#include "model/Conversions.h"
#include "model/FTPAddress.h"
#include "model/StoredPassword.h"
#include "model/History.h"
#include "model/Task.h"
#include "model/TextFile.h"
#include "model/bmConstants.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

#include <atomic>
#include <thread>

namespace {

// A task list whose file is a fixed path.
class TFileTaskList : public TTaskList
{
public:
    TFileTaskList(const QString &db, const QString &path) : TTaskList(db, QString()), m_path(path) {}
    QString TaskListPath() const override { return m_path; }
    // Changes which file the next load or save uses and leaves the tasks in memory alone.
    void setPath(const QString &p) { m_path = p; }

private:
    QString m_path;
};

// Must describe the same task as one_task.txt: savedBlockIsByteExact and fixtureLoadsBack compare
// the two, so a value changed here has to change in the stored bytes as well. Fields not set here
// keep the defaults of TTask.
TTask fixtureTask()
{
    TTask t;
    t.Name = u"Daily documents"_qs;
    t.ID = u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"_qs;
    t.IncludeSubdirectories = true;
    t.SeparatedBackups = true;
    t.ResetAttributes = true;
    t.BackupType = 1;
    t.FullCopiesToKeep = 3;
    t.Source = ToCommaText({u"1,/home/anna/Documents"_qs, u"0,/home/anna/notes.txt"_qs});
    t.Destination = ToCommaText({u"2,anna"_qs});
    t.ScheduleType = 2;
    t.DateTime = 45000.5;
    t.DayOfTheWeek = u"1,3,5"_qs;
    t.Timer = 180;
    t.MakeFullBackup = 5;
    t.Compress = 1;
    t.ProtectArchive = true;
    t.Password = u"s3cret"_qs;
    t.Split = 11;
    // 2^32, one more than 32 bits can hold, so a size cut down to an int on its way through the
    // file would show.
    t.SplitCustomSize = 4294967296LL;
    // The comma and the equals sign are deliberate: the value has to survive a line that itself
    // has the form key=value.
    t.ArchiveComment = u"Weekly set, keep = safe"_qs;
    t.IncludeMasks = u"*.doc,*.odt"_qs;
    t.BeforeBackupEvents = ToCommaText({u"PAUSE,5,"_qs});
    return t;
}

// Gives a task at its defaults apart from name and ID. The ID has to be passed in because AddTask
// creates a history file under it.
std::unique_ptr<TTask> namedTask(const QString &name, const QString &id)
{
    auto t = std::make_unique<TTask>();
    t->Name = name;
    t->ID = id;
    return t;
}

// Tasks as users fill them: every password set (short, long, beyond the plain characters, with
// a line break, empty) and a destination on an FTP server with its own two passwords.
std::vector<TTask> filledTasks()
{
    const QString passwords[] = {u"s3cret"_qs, QString(700, u'p'), QStringLiteral("P\u00e4ss \u65e5\U0001F511"),
                                 u"two\nlines"_qs, QString()};
    std::vector<TTask> tasks;
    for (int n = 0; n < 5; ++n) {
        TTask t = fixtureTask();
        // The IDs are fixed, ending in 0 to 4, rather than taken from NewID: tests call this
        // function a second time for their expected values, and both calls must give equal tasks.
        t.ID = QStringLiteral("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F%1}").arg(n);
        t.Name = QStringLiteral("Filled %1 \u00E9\u4E2D").arg(n);
        t.Password = passwords[n];
        t.Encrypt = 1;
        // Each field takes the password list shifted by one more place, so within a task no two
        // hold the same entry. Task 0 has the short password, the 700 characters as passphrase,
        // the non-ASCII one for impersonation, the line break for FTP and the empty one for the
        // proxy. The suffix means the passphrase is not empty even in task 3.
        t.Passphrase = passwords[(n + 1) % 5] + u" phrase"_qs;
        t.Impersonate = true;
        t.ImpersonateID = u"backup"_qs;
        t.ImpersonatePassword = passwords[(n + 2) % 5];
        TFTPAddress ftp;
        ftp.UserName = u"user"_qs;
        ftp.Password = StorePassword(passwords[(n + 3) % 5]);
        ftp.Host = u"ftp.example.net"_qs;
        ftp.ProxyType = 2;
        ftp.ProxyHost = u"proxy.example.net"_qs;
        ftp.ProxyPassword = StorePassword(passwords[(n + 4) % 5]);
        t.Destination = ToCommaText({u"1,/mnt/backup"_qs, u"2,"_qs + ftp.EncodeAddress()});
        tasks.push_back(t);
    }
    return tasks;
}

// Writes the mark FE FF and then each code unit with its high byte first, so U+4E2D becomes 4E 2D.
// Characters beyond 16 bits need no special care, as QString already holds them as two units.
QByteArray utf16be(const QString &text)
{
    QByteArray out("\xFE\xFF", 2);
    for (const QChar c : text) {
        out.append(char(c.unicode() >> 8));
        out.append(char(c.unicode() & 0xFF));
    }
    return out;
}

// Looks a field up by its key in the file, compared in exact case. The result carries the field's
// own type, which is why the expected values of fieldReading_data are typed too; an unknown key
// gives an invalid QVariant.
QVariant fieldValue(const TTask &t, const QString &key)
{
// VW_TASK_FIELDS calls the macro once per field, which unrolls into a chain of ifs, so a field
// added to that list is found here without further work.
#define VW_GET(kind, name, k)                                                                      \
    if (key == QLatin1StringView(k))                                                               \
        return QVariant::fromValue(t.name);
    VW_TASK_FIELDS(VW_GET)
#undef VW_GET
    return {};
}

} // namespace

class TestTaskList : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and again before each data row, but not before
    // the _data functions, so those must not use m_db or m_list.
    void init();
    void savedBlockIsByteExact();
    void variedListIsByteExact();
    void fixtureLoadsBack();
    void filledListRoundTrip();
    void listInAnyEncoding_data();
    void listInAnyEncoding();
    void emptyList();
    void fieldReading_data();
    void fieldReading();
    void linesInAnyOrder();
    void blockWalk_data();
    void blockWalk();
    void lineBreaksNeverSplitABlock();
    void missingListIsCreatedEmpty();
    void unreadableListIsNeverOverwritten();
    void failedSaveIsReported();
    void duplicateIDs();
    void lookupsAndCopies();
    void cloneNaming();
    void detachAndReorder();
    void renewTaskIDsCopiesHistory();
    void reloadNeverShowsAnEmptyList();

private:
    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_db;
    QString m_list;
};

void TestTaskList::init()
{
    // Replacing the pointer destroys the previous QTemporaryDir and with it the folder of the test
    // before.
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    // The environment belongs to the whole process, so it is set again each time; otherwise it
    // would go on naming a folder that has been deleted.
    qputenv("VW_IPC_DIR", m_tmp->filePath(u"ipc"_qs).toLocal8Bit());
    m_db = m_tmp->filePath(u"DB"_qs);
    // Only the folder is made, not the list file: missingListIsCreatedEmpty depends on the file
    // being absent at the start.
    QDir().mkpath(m_db);
    m_list = QDir(m_db).filePath(u"Main List.lst"_qs);
}

// Compares with stored bytes instead of the output of Serialize, so a change in the format itself
// fails here, where the round-trip tests would follow it unnoticed.
void TestTaskList::savedBlockIsByteExact()
{
    TFileTaskList list(m_db, m_list);
    list.AddTask(std::make_unique<TTask>(fixtureTask()));
    QString error;
    QVERIFY2(list.SaveList(&error), qPrintable(error));
    const QByteArray expected = fixtureBytes(u"one_task.txt"_qs);
    // Keeps the next comparison from passing with nothing on both sides.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(readAll(m_list), expected);
}

// Whatever the values, the file holds exactly the lines each task serializes to, and reads back
// as the same tasks.
void TestTaskList::variedListIsByteExact()
{
    TFileTaskList list(m_db, m_list);
    QStringList lines;
    // One odd value per task: an empty name in 0, raw line breaks in 1, the smallest int in 2, the
    // smallest qint64 in 3 and a negative date in 4. The other tasks get ordinary values in those
    // fields, for example a split size of 5 << 40 = 5497558138880 in task 5.
    for (int n = 0; n < 6; ++n) {
        auto t = std::make_unique<TTask>(fixtureTask());
        t->ID = NewID();
        t->Name = n == 0 ? QString() : QStringLiteral("Task %1 \u00E9\u4E2D\U0001F600").arg(n);
        t->Source = n == 1 ? u"1,/a\r\nb\rc\nd"_qs : ToCommaText({u"1,/x y"_qs, u"0,\"q\""_qs});
        t->Password = n % 2 ? QStringLiteral("secret %1").arg(n) : QString();
        // Written as a subtraction because 2147483648 does not fit an int, so its negation would
        // not be an int constant.
        t->BackupType = n == 2 ? -2147483647 - 1 : n;
        t->SplitCustomSize = n == 3 ? std::numeric_limits<qint64>::min() : qint64(n) << 40;
        t->DateTime = n == 4 ? -1.5 : 45000.25 * n;
        t->Disabled = n % 2 == 0;
        // Has to come before the move, after which t is null.
        lines += t->Serialize();
        list.AddTask(std::move(t));
    }
    QString error;
    QVERIFY2(list.SaveList(&error), qPrintable(error));
    QCOMPARE(readAll(m_list), linesToBytes(lines));
    TFileTaskList back(m_db, m_list);
    QVERIFY(back.LoadList());
    // The loop below compares serialized lines and not the tasks: the breaks in the source of task
    // 1 turn into blanks in the file, so the loaded task differs in memory although both give the
    // same lines.
    QCOMPARE(back.TaskCount(), 6);
    for (int i = 0; i < 6; ++i)
        QCOMPARE(back.TaskAt(i)->Serialize(), list.TaskAt(i)->Serialize());
}

void TestTaskList::fixtureLoadsBack()
{
    // The stored bytes are written directly, so loading is tested without relying on SaveList.
    QVERIFY(writeBytes(m_list, fixtureBytes(u"one_task.txt"_qs)));
    TFileTaskList list(m_db, m_list);
    QVERIFY(list.LoadList());
    QCOMPARE(list.TaskCount(), 1);
    QVERIFY(*list.TaskAt(0) == fixtureTask());
    // Loading creates no history file; saving again gives the same bytes.
    QVERIFY(!QFile::exists(HistoryFilePath(m_db, fixtureTask().ID)));
    QVERIFY(list.SaveList());
    QCOMPARE(readAll(m_list), fixtureBytes(u"one_task.txt"_qs));
}

// Lists of tasks with all their passwords: the file holds the lines the tasks serialize to, reads
// back as the same tasks, and saves again to the same bytes.
void TestTaskList::filledListRoundTrip()
{
    TFileTaskList list(m_db, m_list);
    QStringList lines;
    for (const TTask &t : filledTasks()) {
        lines += t.Serialize();
        list.AddTask(std::make_unique<TTask>(t));
    }
    QString error;
    QVERIFY2(list.SaveList(&error), qPrintable(error));
    const QByteArray bytes = readAll(m_list);
    QCOMPARE(bytes, linesToBytes(lines));
    TFileTaskList back(m_db, m_list);
    QVERIFY(back.LoadList());
    // A fresh call supplies the expected tasks, so the loaded ones are not compared with objects
    // the first list has handled.
    const std::vector<TTask> tasks = filledTasks();
    QCOMPARE(back.TaskCount(), int(tasks.size()));
    for (int i = 0; i < back.TaskCount(); ++i) {
        const TTask &expected = tasks[size_t(i)];
        QVERIFY2(*back.TaskAt(i) == expected, qPrintable(back.TaskAt(i)->Name));
        // Checked one by one as well, so that the result for the passwords does not rest on what
        // operator== compares.
        QCOMPARE(back.TaskAt(i)->Password, expected.Password);
        QCOMPARE(back.TaskAt(i)->Passphrase, expected.Passphrase);
        QCOMPARE(back.TaskAt(i)->ImpersonatePassword, expected.ImpersonatePassword);
    }
    QVERIFY(back.SaveList());
    // Passwords are encrypted in the file, so equal bytes on the second save also require the same
    // password to give the same ciphertext each time.
    QCOMPARE(readAll(m_list), bytes);
}

void TestTaskList::listInAnyEncoding_data()
{
    QStringList lines;
    for (const TTask &t : filledTasks())
        lines += t.Serialize();
    // join puts breaks between the lines only, so this text has no final line end. The rows that
    // need one add it themselves.
    const QString lf = lines.join(u'\n');
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("utf16le cr lf") << linesToBytes(lines);
    // Copies the code units in the machine's own byte order, which agrees with the mark FF FE on a
    // little-endian machine. The length is given in bytes, two for each unit.
    QTest::newRow("utf16le lf, no final end") << QByteArray("\xFF\xFE", 2).append(
        reinterpret_cast<const char *>(lf.utf16()), lf.size() * 2);
    QTest::newRow("utf16be cr") << utf16be(lines.join(u'\r') + u'\r');
    QTest::newRow("utf8 with mark, lf") << QByteArray("\xEF\xBB\xBF") + lf.toUtf8();
    // With no mark to go by, the reader has to recognise UTF-8 from the content; the accented and
    // Chinese letters in the names would come out wrong if it took the bytes for another encoding.
    QTest::newRow("utf8 without mark, cr lf") << (lines.join(u"\r\n"_qs) + u"\r\n"_qs).toUtf8();
}

// A list in any encoding the program reads, with any line ends, reads as the tasks it holds.
void TestTaskList::listInAnyEncoding()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(writeBytes(m_list, bytes));
    TFileTaskList list(m_db, m_list);
    QVERIFY(list.LoadList());
    const std::vector<TTask> tasks = filledTasks();
    QCOMPARE(list.TaskCount(), int(tasks.size()));
    for (int i = 0; i < list.TaskCount(); ++i)
        QVERIFY2(*list.TaskAt(i) == tasks[size_t(i)], qPrintable(list.TaskAt(i)->Name));
}

void TestTaskList::emptyList()
{
    QVERIFY(writeBytes(m_list, QByteArray("\xFF\xFE", 2)));
    TFileTaskList list(m_db, m_list);
    // Already in memory before the load, so the count of 0 below shows that loading replaces the
    // tasks and does not add to them.
    list.AddTask(namedTask(u"gone"_qs, NewID()));
    QVERIFY(list.LoadList());
    QCOMPARE(list.TaskCount(), 0);
    QVERIFY(list.SaveList());
    // No tasks means the byte order mark alone, without an empty line after it.
    QCOMPARE(readAll(m_list), QByteArray("\xFF\xFE", 2));
}

// Each row overwrites one line of the fixture block, so the line count stays right and only the
// reading of that line is tested. The expected values are mostly chosen to differ from the
// fixture's own.
void TestTaskList::fieldReading_data()
{
    QTest::addColumn<QString>("replaced");  // key of the fixture line that is replaced
    QTest::addColumn<QString>("line");      // the line put in its place
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("key in other case") << u"Name"_qs << u"NAME=Daily"_qs << u"Name"_qs << QVariant(u"Daily"_qs);
    // The line of another key gives way to a second name that comes later in the block, and the
    // earlier one is kept. The key in lower case counts as the same key.
    QTest::newRow("first of two keys wins") << u"Public key"_qs << u"name=Second"_qs << u"Name"_qs
                                            << QVariant(u"Daily documents"_qs);
    QTest::newRow("value holds =") << u"Archive comment"_qs << u"Archive comment=a=b"_qs << u"Archive comment"_qs
                                   << QVariant(u"a=b"_qs);
    QTest::newRow("bool true any case") << u"Disabled"_qs << u"Disabled=true"_qs << u"Disabled"_qs << QVariant(true);
    // The fixture has true here, so false shows that the line was read and that 1 does not count
    // as true.
    QTest::newRow("bool 1 is false") << u"Include subdirectories"_qs << u"Include subdirectories=1"_qs
                                     << u"Include subdirectories"_qs << QVariant(false);
    QTest::newRow("timer abc") << u"Timer"_qs << u"Timer=abc"_qs << u"Timer"_qs << QVariant(180);
    // Overwriting the line with an unknown key leaves the block without a timer. The unknown key
    // is ignored and the default of 180 stays, the same result as for text that is no number.
    QTest::newRow("timer missing") << u"Timer"_qs << u"Unknown key=5"_qs << u"Timer"_qs << QVariant(180);
    QTest::newRow("empty schedule type") << u"Schedule type"_qs << u"Schedule type="_qs << u"Schedule type"_qs
                                         << QVariant(1);
    // The default is wrapped in qint64 to match the type of the field that fieldValue returns.
    QTest::newRow("empty split size") << u"Split custom size"_qs << u"Split custom size="_qs << u"Split custom size"_qs
                                      << QVariant(qint64(2147483647));
    QTest::newRow("negative copies") << u"Full copies to keep"_qs << u"Full copies to keep=-1"_qs
                                     << u"Full copies to keep"_qs << QVariant(-1);
    // One above the largest int gives 0; it is neither cut to 2147483647 nor wrapped round to a
    // negative number.
    QTest::newRow("int overflow") << u"Backup type"_qs << u"Backup type=2147483648"_qs << u"Backup type"_qs
                                  << QVariant(0);
    // A password that cannot be decrypted becomes empty, and Parse still succeeds, so one damaged
    // line does not cost the whole task.
    QTest::newRow("bad ciphertext") << u"Password"_qs << u"Password=not a ciphertext"_qs << u"Password"_qs
                                    << QVariant(QString());
    QTest::newRow("no ciphertext") << u"Password"_qs << u"Password="_qs << u"Password"_qs << QVariant(QString());
    // One x and 63 zeros make 64 characters, the length that is read as bits. With 63 characters
    // the value falls back to a date, as linesInAnyOrder shows.
    QTest::newRow("bits with other characters") << u"Date/Time"_qs
                                                << QStringLiteral("Date/Time=x") + QString(63, u'0') << u"Date/Time"_qs
                                                << QVariant(-0.0);
}

void TestTaskList::fieldReading()
{
    QFETCH(QString, replaced);
    QFETCH(QString, line);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);
    QStringList block = fixtureTask().Serialize();
    const qsizetype at = TTask::FieldKeys().indexOf(replaced) + 1;
    QVERIFY(at > 0);
    block[at] = line;
    // A new task, so that a line that cannot be read shows the default and not a value left from
    // the fixture.
    TTask t;
    QVERIFY(t.Parse(block));
    QCOMPARE(fieldValue(t, field), expected);
}

void TestTaskList::linesInAnyOrder()
{
    QStringList block = fixtureTask().Serialize();
    // The markers change places too: Parse finds fields by their key, and leaves the order of a
    // block to ParseTaskList.
    std::reverse(block.begin(), block.end());
    TTask t;
    QVERIFY(t.Parse(block));
    QVERIFY(t == fixtureTask());

    // A date of 63 characters reads as the current time less one day.
    block = fixtureTask().Serialize();
    block[TTask::FieldKeys().indexOf(u"Date/Time"_qs) + 1] = QStringLiteral("Date/Time=") + QString(63, u'0');
    // Parse reads the clock itself at some point between the two readings taken here, so the date
    // is checked against a range and not against one value.
    const double before = NowAsDouble() - 1;
    QVERIFY(t.Parse(block));
    QVERIFY(t.DateTime >= before && t.DateTime <= NowAsDouble() - 1);
}

// A block is 38 lines with both markers counted. The rows show how ParseTaskList arrives at that
// count: a begin marker starts it afresh, an end marker closes it, and a wrong count still yields
// a task, left at its defaults.
void TestTaskList::blockWalk_data()
{
    const QStringList block = fixtureTask().Serialize();
    QStringList shortBlock = block;
    shortBlock.removeAt(5);
    QStringList longBlock = block;
    longBlock.insert(5, u"Extra=1"_qs);
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("names"); // names of the tasks read, in order
    QTest::newRow("37 lines") << shortBlock << QStringList{QString()};
    QTest::newRow("39 lines") << longBlock << QStringList{QString()};
    QTest::newRow("38 lines") << block << QStringList{u"Daily documents"_qs};
    // The two junk lines would bring the count to 40, but the begin marker after them discards
    // what was gathered, and the second one does the same to the stray line.
    QTest::newRow("lines before and between blocks dropped")
        << (QStringList{u"junk"_qs, u"Name=junk"_qs} + block + QStringList{u"stray"_qs} + block)
        << QStringList{u"Daily documents"_qs, u"Daily documents"_qs};
    // The extra marker closes a block of a single line, which is the wrong size and so adds a
    // second, empty task.
    QTest::newRow("second end marker adds a zero task")
        << (block + QStringList{TTask::BlockEnd}) << QStringList{u"Daily documents"_qs, QString()};
    // The begin marker is replaced by a name, so the count is still 38 when the end marker comes
    // and the block is accepted. Of its two names the first wins, which gives Early.
    QTest::newRow("lines before the first block count")
        << (QStringList{u"Name=Early"_qs} + block.mid(1)) << QStringList{u"Early"_qs};
    // Taken for a begin marker, this line would restart the count at index 5, leaving 38 - 5 = 33
    // lines and a task without a name.
    QStringList spaced = block;
    spaced[5] = u"{8// "_qs;
    QTest::newRow("begin marker compared exactly") << spaced << QStringList{u"Daily documents"_qs};
}

void TestTaskList::blockWalk()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, names);
    const auto tasks = ParseTaskList(lines);
    QStringList got;
    for (const auto &t : tasks) {
        got.append(t->Name);
        if (t->Name.isEmpty())
            QVERIFY(*t == TTask()); // a block of the wrong size leaves a task at zero
    }
    QCOMPARE(got, names);
}

void TestTaskList::lineBreaksNeverSplitABlock()
{
    TFileTaskList list(m_db, m_list);
    TTask t = fixtureTask();
    t.Name = u"two\r\nlines"_qs;
    t.ArchiveComment = u"a\nb\rc"_qs;
    t.Source = ToCommaText({u"1,/data/new\nline"_qs});
    t.Password = u"pass\nword"_qs; // kept inside the ciphertext
    list.AddTask(std::make_unique<TTask>(t));
    list.AddTask(namedTask(u"second"_qs, NewID()));
    QVERIFY(list.SaveList());
    QVERIFY(list.LoadList());
    QCOMPARE(list.TaskCount(), 2);
    // A pair of CR and LF becomes one blank, and so does a lone CR or LF in the fields below. The
    // password keeps its break, since only its ciphertext is written as a line.
    QCOMPARE(list.TaskAt(0)->Name, u"two lines"_qs);
    QCOMPARE(list.TaskAt(0)->ArchiveComment, u"a b c"_qs);
    QCOMPARE(FromCommaText(list.TaskAt(0)->Source), QStringList{u"1,/data/new line"_qs});
    QCOMPARE(list.TaskAt(0)->Password, u"pass\nword"_qs);
    QCOMPARE(list.TaskAt(1)->Name, u"second"_qs);
}

// A missing file is no error: loading succeeds and writes an empty list, unlike the case of a file
// that exists but cannot be read.
void TestTaskList::missingListIsCreatedEmpty()
{
    TFileTaskList list(m_db, m_list);
    QVERIFY(list.LoadList());
    QCOMPARE(list.TaskCount(), 0);
    QCOMPARE(readAll(m_list), QByteArray("\xFF\xFE", 2));
}

void TestTaskList::unreadableListIsNeverOverwritten()
{
    // A folder in the place of the file fails to read for every user, even for root, whom
    // permission bits would not stop.
    QVERIFY(QDir().mkpath(m_list)); // exists, but cannot be read as a file
    TFileTaskList list(m_db, m_list);
    list.AddTask(namedTask(u"before"_qs, NewID()));
    QString error;
    QVERIFY(!list.LoadList(&error));
    QVERIFY(!error.isEmpty());
    // A failed load also drops the tasks held in memory, so the list does not go on showing what
    // the file may no longer contain.
    QCOMPARE(list.TaskCount(), 0);
    // The named mutex has to be released on the error path as well, or the next one to load or
    // save would wait for it.
    QVERIFY(mutexIsFree(bm::ListMutexName()));

    list.AddTask(namedTask(u"new"_qs, NewID()));
    error.clear();
    QVERIFY(!list.SaveList(&error));
    QVERIFY(!error.isEmpty());
    QVERIFY(QFileInfo(m_list).isDir());
    QVERIFY(mutexIsFree(bm::ListMutexName()));

    // Saving under another name is allowed; once the file reads again, so is saving it.
    const QString other = QDir(m_db).filePath(u"Other.lst"_qs);
    // The refusal to save belongs to the file that failed and not to the list object, so another
    // path works at once.
    list.setPath(other);
    QVERIFY(list.SaveList());
    // The folder must go first, as no file can be written under its name. The successful load that
    // follows is what allows saving there again.
    QVERIFY(QDir(m_list).removeRecursively());
    QVERIFY(writeBytes(m_list, fixtureBytes(u"one_task.txt"_qs)));
    list.setPath(m_list);
    QVERIFY(list.LoadList());
    QCOMPARE(list.TaskCount(), 1);
    QVERIFY(list.SaveList());
}

void TestTaskList::failedSaveIsReported()
{
    // SaveList does not create missing parent folders. It reports the error and keeps the tasks in
    // memory.
    TFileTaskList list(m_db, QDir(m_db).filePath(u"missing/folder/list.lst"_qs));
    list.AddTask(namedTask(u"a"_qs, NewID()));
    QString error;
    QVERIFY(!list.SaveList(&error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(list.TaskCount(), 1);
}

void TestTaskList::duplicateIDs()
{
    TFileTaskList list(m_db, m_list);
    const QString id = NewID();
    list.AddTask(namedTask(u"first"_qs, id));
    list.AddTask(namedTask(u"other"_qs, NewID()));
    list.AddTask(namedTask(u"second"_qs, id));
    QVERIFY(QFile::exists(HistoryFilePath(m_db, id)));
    QCOMPARE(readAll(HistoryFilePath(m_db, id)), QByteArray("\xFF\xFE", 2));

    // Lookup and deletion work from opposite ends: FindTask gives the first task with the ID,
    // while DeleteTask removes the last, so first and other remain.
    QCOMPARE(list.FindTask(id)->Name, u"first"_qs);
    QVERIFY(list.DeleteTask(id));
    QCOMPARE(list.TaskCount(), 2);
    QCOMPARE(list.TaskAt(0)->Name, u"first"_qs);
    QCOMPARE(list.TaskAt(1)->Name, u"other"_qs);
    // The history goes with the deleted task although first still carries the same ID.
    QVERIFY(!QFile::exists(HistoryFilePath(m_db, id)));
    QVERIFY(!list.DeleteTask(NewID()));
    QCOMPARE(list.TaskCount(), 2);
}

void TestTaskList::lookupsAndCopies()
{
    TFileTaskList list(m_db, m_list);
    const QString a = NewID(), b = NewID();
    list.AddTask(namedTask(u"ABC"_qs, a));
    list.AddTask(namedTask(u"straße"_qs, b));
    QString id;
    QCOMPARE(list.FindTaskByName(u"abc"_qs, &id), 0);
    QCOMPARE(id, a);
    QCOMPARE(list.FindTaskByName(u"STRASSE"_qs, &id), 1); // both sides upper-cased
    QCOMPARE(list.FindTaskByName(u"none"_qs, &id), -1);
    // A miss clears the ID, which held the one of the previous hit until then.
    QVERIFY(id.isEmpty());
    QCOMPARE(list.TaskIDs(), a + u',' + b);

    TTask copy;
    QVERIFY(list.CopyTask(b, copy));
    copy.Name = u"renamed"_qs;
    QCOMPARE(list.FindTask(b)->Name, u"straße"_qs); // a copy, not the record
    QVERIFY(list.UpdateTask(b, copy));
    QCOMPARE(list.FindTask(b)->Name, u"renamed"_qs);

    // On an unknown ID the target must stay as it was; a filled task shows this, where an empty
    // one could not.
    TTask untouched = fixtureTask();
    QVERIFY(!list.CopyTask(NewID(), untouched));
    QVERIFY(untouched == fixtureTask());
    QVERIFY(!list.UpdateTask(NewID(), copy));
    QVERIFY(list.FindTask(NewID()) == nullptr);
}

void TestTaskList::cloneNaming()
{
    TFileTaskList list(m_db, m_list);
    const QString source = NewID();
    list.AddTask(namedTask(u"Docs"_qs, source));
    // Gives the source a history, so that the empty file checked below proves that a clone starts
    // without one.
    QVERIFY(WriteHistory(m_db, source, {u"a record line"_qs}));
    list.AddTask(namedTask(u"Copy of Docs"_qs, NewID()));
    // In lower case on purpose: names are compared without regard to case, so both Copy of Docs
    // and its [1] are taken and the clone gets [2].
    list.AddTask(namedTask(u"copy of docs [1]"_qs, NewID()));

    TTask *clone = list.CloneTask(source, u"Copy of %s"_qs);
    QVERIFY(clone);
    QCOMPARE(clone->Name, u"Copy of Docs [2]"_qs);
    QVERIFY(clone->ID != source);
    // The returned pointer is the list's own record, appended at the end, and not a copy.
    QCOMPARE(list.TaskAt(3), clone);
    QCOMPARE(readAll(HistoryFilePath(m_db, clone->ID)), QByteArray("\xFF\xFE", 2));

    TTask *free = list.CloneTask(clone->ID, u"%s again"_qs);
    QCOMPARE(free->Name, u"Copy of Docs [2] again"_qs);
    QVERIFY(list.CloneTask(NewID(), u"Copy of %s"_qs) == nullptr);
    // The three tasks added first and two clones; the failed call added nothing.
    QCOMPARE(list.TaskCount(), 5);

    // A translated text may number its placeholder or hold a percent sign.
    QCOMPARE(list.CloneTask(source, u"Kopie von %0:s"_qs)->Name, u"Kopie von Docs"_qs);
    QCOMPARE(list.CloneTask(source, u"%s (100%%)"_qs)->Name, u"Docs (100%)"_qs);
}

void TestTaskList::reloadNeverShowsAnEmptyList()
{
    // The engine reloads its list while a run looks tasks up: they must never vanish meanwhile.
    TFileTaskList list(m_db, m_list);
    QStringList ids;
    for (int i = 0; i < 300; ++i) {
        ids << NewID();
        list.AddTask(namedTask(u"task %1"_qs.arg(i), ids.last()));
    }
    QVERIFY(list.SaveList());
    // Atomic because both threads use them. The plain counters further down belong to this thread
    // alone.
    std::atomic<bool> done{false};
    std::atomic<int> loadFailures{0};
    std::thread reloader([&] {
        for (int i = 0; i < 40; ++i) {
            // Failures are counted and not checked here, because QVERIFY would only leave the
            // lambda and the test would go on.
            if (!list.LoadList())
                ++loadFailures;
        }
        done = true;
    });
    int misses = 0, looks = 0;
    while (!done) {
        ++looks;
        // Only tests for null: a reload may replace the record at any moment, so the pointer must
        // not be followed.
        if (list.FindTask(ids.at(looks % ids.size())) == nullptr)
            ++misses;
    }
    // Must come before the checks. A failing check returns from the test, and destroying a thread
    // that has not been joined ends the program.
    reloader.join();
    QCOMPARE(loadFailures.load(), 0);
    QVERIFY(looks > 0);
    QCOMPARE(misses, 0);
}

void TestTaskList::detachAndReorder()
{
    TFileTaskList list(m_db, m_list);
    for (const char16_t *n : {u"a", u"b", u"c"})
        list.AddTask(namedTask(QString::fromUtf16(n), NewID()));
    // Ownership of the records passes to the caller and the list is left empty, so the same
    // objects can be added back in another order.
    auto records = list.DetachTasks();
    QCOMPARE(list.TaskCount(), 0);
    QCOMPARE(records.size(), size_t(3));
    std::reverse(records.begin(), records.end());
    for (auto &r : records)
        list.AddTask(std::move(r));
    QVERIFY(list.SaveList());
    QVERIFY(list.LoadList());
    QCOMPARE(list.TaskAt(0)->Name, u"c"_qs);
    QCOMPARE(list.TaskAt(2)->Name, u"a"_qs);
}

void TestTaskList::renewTaskIDsCopiesHistory()
{
    TFileTaskList list(m_db, m_list);
    const QString oldId = NewID(), quietId = NewID();
    list.AddTask(namedTask(u"with history"_qs, oldId));
    list.AddTask(namedTask(u"without"_qs, quietId));
    // AddTask has created this file, so it is removed again to get a task with no history at all.
    // The last check of the test makes sure that renewing the ID does not create one.
    QFile::remove(HistoryFilePath(m_db, quietId));

    TBackup one, two;
    one.TaskID = oldId;
    one.BackupTime = 45000.25;
    two.TaskID = oldId;
    two.Parked = true;
    // The line in the middle is no valid record and stands between two that are, so a copy that
    // reused the last parsed record would be noticed.
    const QStringList lines{one.Serialize(), u"not,a,record"_qs, two.Serialize()};
    QVERIFY(WriteHistory(m_db, oldId, lines));

    QVERIFY(list.RenewTaskIDs());
    const QString newId = list.TaskAt(0)->ID;
    QVERIFY(newId != oldId && list.TaskAt(1)->ID != quietId);
    // Two braces, 32 hexadecimal digits and 4 hyphens.
    QCOMPARE(newId.size(), 38);

    QStringList copied;
    QVERIFY(ReadTextFile(HistoryFilePath(m_db, newId), copied));
    QCOMPARE(copied.size(), 3);
    TBackup r;
    QVERIFY(r.Parse(copied[0]));
    // Only the task ID inside the record changes; the backup ID and the time stay as they were.
    QCOMPARE(r.TaskID, newId);
    QCOMPARE(r.BackupID, one.BackupID);
    QCOMPARE(r.BackupTime, 45000.25);
    QCOMPARE(copied[1], u"not,a,record"_qs); // copied unchanged, not as a copy of its neighbour
    QVERIFY(r.Parse(copied[2]));
    QCOMPARE(r.BackupID, two.BackupID);
    QVERIFY(r.Parked);

    QStringList old;
    QVERIFY(ReadTextFile(HistoryFilePath(m_db, oldId), old));
    // The history under the old ID is copied and not moved, so it stays complete.
    QCOMPARE(old, lines);
    QVERIFY(!QFile::exists(HistoryFilePath(m_db, list.TaskAt(1)->ID)));
}

// The guiless form creates a QCoreApplication, so no display is needed. The moc file is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTaskList)
#include "tst_tasklist.moc"
