// The engine's backup core: date formats, schedules, file selection, copying and archives.
#include "engine/DateTimeFormat.h"
#include "engine/EngineLog.h"
#include "engine/FileCopy.h"
#include "engine/FileSelection.h"
#include "engine/Schedule.h"
#include "engine/ZipBackup.h"
#include "model/Conversions.h"
#include "model/DateTimeText.h"
#include "model/TextFile.h"
#include "support/FailingCalls.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstring>

#include <sys/resource.h>
#include <unistd.h>

#include <zip.h>

#include <algorithm>

using namespace vw::engine;

namespace {

// Checks the engine's building blocks inside the test process, with no engine running. Small
// helpers write files into a temporary folder, creating parent folders as needed, and read back
// what the code under test produced. SelectFiles supplies the entries that TZipBackup takes
// through Open, Add and Commit, while CopyOneFile works under PartialName until the copy is
// complete. Tests share no data. Changes that reach the whole process are either undone, as with
// standard error and the file-size limit, or made in a child process, as with refused system
// calls.
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// An unreadable file gives the same empty result as an empty one, so tests that care about absence
// ask QFile::exists as well.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads one entry through libzip directly, so the result does not depend on the class that wrote
// it. A missing archive or entry gives an empty array.
QByteArray zipEntry(const QString &archive, const char *name, const QString &password)
{
    int code = 0;
    zip_t *z = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &code);
    if (!z)
        return {};
    // The password goes in as UTF-8, which matters for the "pässword" test: another encoding would
    // give other bytes and not open the entry.
    zip_file_t *f = zip_fopen_encrypted(z, name, 0, password.toUtf8().constData());
    QByteArray out;
    if (f) {
        char buf[4096];
        zip_int64_t n;
        // zip_fread returns 0 at the end and -1 on an error; both end the loop, leaving what was
        // read until then.
        while ((n = zip_fread(f, buf, sizeof buf)) > 0)
            out.append(buf, qsizetype(n));
        zip_fclose(f);
    }
    // Closes the archive without writing anything back.
    zip_discard(z);
    return out;
}

// Returns -1 when the archive cannot be opened, so that it differs from an archive with 0 entries.
int zipEntryCount(const QString &archive)
{
    int code = 0;
    zip_t *z = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &code);
    if (!z)
        return -1;
    const int n = int(zip_get_num_entries(z, 0));
    zip_discard(z);
    return n;
}

// Keeps the order of the result, so the comparisons below also check how SelectFiles sorts.
QStringList relPaths(const TSelectionResult &r)
{
    QStringList out;
    for (const auto &f : r.files)
        out << f.relativePath;
    return out;
}

} // namespace

// A slot whose name ends in _data fills a table, and Qt Test then runs the slot of the same name
// once per row.
class TestEngineCore : public QObject
{
    Q_OBJECT

private slots:
    void dateFormat_data();
    void dateFormat();
    void folderName();
    void schedule_data();
    void schedule();
    void selection();
    void selectionChangedSince();
    void copyAbortLeavesTargetAlone();
    void copyKeepsTimeAndMode();
    void copyOverLeftovers_data();
    void copyOverLeftovers();
    void copyAttributesNotKept_data();
    void copyAttributesNotKept();
    void zipReadableByUnzip();
    void zipProtectedAndUpdated();
    void zipAbortLeavesNoArchive();
    void logOptions_data();
    void logOptions();
    void logWriteFailure_data();
    void logWriteFailure();
};

// The rows all format 2024-03-07 14:05:09.042. Most of them deal with "mm", which means minutes or
// month depending on what stands before it.
void TestEngineCore::dateFormat_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("expected");
    // "nn" is always minutes, and the semicolons pass through unchanged.
    QTest::newRow("default") << "yyyy-mm-dd hh;nn;ss" << "2024-03-07 14;05;09";
    // "mm" right after the hour gives 05, the minutes; at the start of the next row's format it
    // gives 03, the month.
    QTest::newRow("minutes after hour") << "hh:mm" << "14:05";
    QTest::newRow("month not after hour") << "mm/dd/yy" << "03/07/24";
    QTest::newRow("single digits") << "d.m.yyyy h" << "7.3.2024 14";
    // The am/pm mark also switches the hour to twelve-hour form, so 14 becomes 2.
    QTest::newRow("am/pm") << "h:nn am/pm" << "2:05 pm";
    // Both quote characters protect text: without them the "d" and "y" in "day" would be taken as
    // date parts.
    QTest::newRow("quoted") << "'day' dd \"at\" hh" << "day 07 at 14";
    QTest::newRow("millis") << "ss.zzz" << "09.042";
    QTest::newRow("upper case") << "YYYY-MM-DD HH;NN" << "2024-03-07 14;05";
}

void TestEngineCore::dateFormat()
{
    QFETCH(QString, format);
    QFETCH(QString, expected);
    // Month, day, minute and second are single digits, so a lost leading zero shows; 42
    // milliseconds must come out as 042.
    const QDateTime at(QDate(2024, 3, 7), QTime(14, 5, 9, 42));
    QCOMPARE(FormatEngineDateTime(format, at), expected);
}

// A folder name is a formatted date made fit for a path. With the last argument true, spaces
// become underscores as well.
void TestEngineCore::folderName()
{
    const QDateTime at(QDate(2024, 3, 7), QTime(14, 5, 9));
    // An empty format means the default one.
    QCOMPARE(BackupFolderName(QString(), at, false), QStringLiteral("2024-03-07 14;05;09"));
    // A slash would open a subfolder, so it becomes "-", and the colon becomes ";": "2024/03/07
    // 14:05" ends as "2024-03-07_14;05".
    QCOMPARE(BackupFolderName(QStringLiteral("yyyy/mm/dd hh:nn"), at, true), QStringLiteral("2024-03-07_14;05"));
    // A format that leaves nothing usable falls back to the default.
    QCOMPARE(BackupFolderName(QStringLiteral("'..'"), at, false), QStringLiteral("2024-03-07 14;05;09"));
    // A lone quote opens a text that holds nothing, so the default format is used, here with the
    // underscore.
    QCOMPARE(BackupFolderName(QStringLiteral("\""), at, true), QStringLiteral("2024-03-07_14;05;09"));
}

// Each row gives a rule, the moment to search from and the expected next time. An invalid date in
// the last column means the rule has no next time. The text in "days" serves as weekdays or month
// days, "month" counts from 0 and "timer" is in minutes.
void TestEngineCore::schedule_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QDateTime>("scheduled");
    QTest::addColumn<QString>("days");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("timer");
    QTest::addColumn<QDateTime>("after");
    QTest::addColumn<QDateTime>("expected");

    // 2024-03-07 is a Thursday.
    const QDateTime now(QDate(2024, 3, 7), QTime(12, 0));
    const QDateTime none;
    QTest::newRow("once ahead") << 0 << QDateTime(QDate(2024, 3, 9), QTime(8, 30)) << QString() << 0 << 0 << now
                                << QDateTime(QDate(2024, 3, 9), QTime(8, 30));
    QTest::newRow("once past") << 0 << QDateTime(QDate(2024, 3, 1), QTime(8, 30)) << QString() << 0 << 0 << now << none;
    // Only the time of day of the scheduled value shows in the result; its date lies years back
    // and does not hold the task up.
    QTest::newRow("daily later today") << 1 << QDateTime(QDate(2000, 1, 1), QTime(18, 0)) << QString() << 0 << 0 << now
                                       << QDateTime(QDate(2024, 3, 7), QTime(18, 0));
    QTest::newRow("daily tomorrow") << 1 << QDateTime(QDate(2000, 1, 1), QTime(9, 0)) << QString() << 0 << 0 << now
                                    << QDateTime(QDate(2024, 3, 8), QTime(9, 0));
    // The next time must be later than the given moment: 12:00 searched from 12:00 gives tomorrow.
    // Otherwise a task that has just run would be due again at once.
    QTest::newRow("daily at this very moment") << 1 << QDateTime(QDate(2000, 1, 1), QTime(12, 0)) << QString() << 0 << 0
                                               << now << QDateTime(QDate(2024, 3, 8), QTime(12, 0));
    // From Thursday the 7th, Monday the 11th comes before Wednesday the 13th.
    QTest::newRow("weekdays mon,wed") << 2 << QDateTime(QDate(2000, 1, 1), QTime(9, 0)) << "1,3" << 0 << 0 << now
                                      << QDateTime(QDate(2024, 3, 11), QTime(9, 0));
    // 0, 9 and x are no weekdays and are passed over; 5 remains, Friday the 8th.
    QTest::newRow("weekdays bad entries") << 2 << QDateTime(QDate(2000, 1, 1), QTime(9, 0)) << "0,9,x,5" << 0 << 0 << now
                                          << QDateTime(QDate(2024, 3, 8), QTime(9, 0));
    QTest::newRow("weekdays none") << 2 << QDateTime(QDate(2000, 1, 1), QTime(9, 0)) << "" << 0 << 0 << now << none;
    // On 31 March 9:00 has already passed at 10:00, and April has no 31st, so the search goes on
    // to 31 May.
    QTest::newRow("month days 31 skips april") << 3 << QDateTime(QDate(2000, 1, 1), QTime(9, 0)) << "31" << 0 << 0
                                               << QDateTime(QDate(2024, 3, 31), QTime(10, 0))
                                               << QDateTime(QDate(2024, 5, 31), QTime(9, 0));
    // The blank after the comma must not spoil the 15. The 1st has passed, so the 15th is next.
    QTest::newRow("month days 1,15") << 3 << QDateTime(QDate(2000, 1, 1), QTime(9, 0)) << "1, 15" << 0 << 0 << now
                                     << QDateTime(QDate(2024, 3, 15), QTime(9, 0));
    // Month 1 is February. 29 February 2024 has passed, and the next year that has one is 2028.
    QTest::newRow("one month feb 29") << 4 << QDateTime(QDate(2000, 1, 1), QTime(9, 0)) << "29" << 1 << 0 << now
                                      << QDateTime(QDate(2028, 2, 29), QTime(9, 0));
    // 30 February never comes, so the search must end without a result instead of running on.
    QTest::newRow("one month never") << 4 << QDateTime(QDate(2000, 1, 1), QTime(9, 0)) << "30" << 1 << 0 << now << none;
    // 90 minutes after 12:00 is 13:30 on the same day.
    QTest::newRow("timer") << 5 << QDateTime() << QString() << 0 << 90 << now << now.addSecs(90 * 60);
    // A timer of 0 gives no time; taken literally it would be due again at every moment.
    QTest::newRow("timer zero") << 5 << QDateTime() << QString() << 0 << 0 << now << none;
    QTest::newRow("by hand") << 6 << QDateTime() << QString() << 0 << 0 << now << none;
}

// Builds the rule from the row and checks both functions: NextOccurrence, which may return
// nothing, and NextDueTime, which always returns a date.
void TestEngineCore::schedule()
{
    QFETCH(int, type);
    QFETCH(QDateTime, scheduled);
    QFETCH(QString, days);
    QFETCH(int, month);
    QFETCH(int, timer);
    QFETCH(QDateTime, after);
    QFETCH(QDateTime, expected);
    TScheduleRule rule;
    rule.type = type;
    // Rows without a date pass 0 in its place, as the timer and by-hand rows do.
    rule.dateTime = scheduled.isValid() ? DateTimeToDouble(scheduled) : 0;
    // Both day lists get the same text, so the rule's type alone decides which one is read.
    rule.daysOfWeek = days;
    rule.daysOfMonth = days;
    rule.month = month;
    rule.timer = timer;
    const auto next = NextOccurrence(rule, after);
    QCOMPARE(next.has_value(), expected.isValid());
    // The optional is read only when it holds a value.
    if (next)
        QCOMPARE(*next, expected);
    // With no next time, NextDueTime hands back the moment it was given: "once past" gives 12:00
    // on 7 March again.
    QCOMPARE(NextDueTime(rule, after), expected.isValid() ? expected : after);
}

// Builds a folder with a hidden file, a subfolder, two links and a pipe, then selects from it with
// growing options. The option object is reused, so each step adds to the settings before it.
void TestEngineCore::selection()
{
    QTemporaryDir tmp;
    const QString root = tmp.path();
    writeFile(root + u"/docs/a.txt"_qs, "a");
    writeFile(root + u"/docs/b.doc"_qs, "b");
    writeFile(root + u"/docs/sub/c.txt"_qs, "c");
    writeFile(root + u"/docs/.hidden"_qs, "h");
    writeFile(root + u"/single.txt"_qs, "s");
    // This link leads back to the folder above it. A search that followed it would go round
    // without end.
    QVERIFY(QFile::link(root + u"/docs"_qs, root + u"/docs/sub/loop"_qs));
    writeFile(root + u"/outside.txt"_qs, "secret");
    QVERIFY(QFile::link(root + u"/outside.txt"_qs, root + u"/docs/link.txt"_qs));
    // A named pipe is neither a file nor a link. It appears in none of the lists below, neither as
    // a selected file nor as an error.
    QVERIFY(QProcess::execute(u"mkfifo"_qs, {root + u"/docs/fifo"_qs}) == 0);

    // One folder, one single file and one path that does not exist.
    std::vector<TSourceEntry> sources{{1, root + u"/docs"_qs}, {0, root + u"/single.txt"_qs}, {3, root + u"/missing"_qs}};
    TSelectionOptions o;
    auto r = SelectFiles(sources, o);
    // Without subdirectories "sub" is not entered. Entries from a folder start with the folder's
    // own name, while a file named singly has just its file name.
    QCOMPARE(relPaths(r), (QStringList{u"docs/.hidden"_qs, u"docs/a.txt"_qs, u"docs/b.doc"_qs, u"docs/link.txt"_qs, u"single.txt"_qs}));
    // A missing source is reported by its path and does not stop the others.
    QCOMPARE(r.errors, QStringList{root + u"/missing"_qs});
    // Links are taken as links, never followed.
    const TSelectedFile &link = r.files[3];
    QVERIFY(link.isLink);
    QCOMPARE(link.linkTarget, root + u"/outside.txt"_qs);
    // The target holds the 6 bytes of "secret"; a link counts as 0 because its content is not
    // taken.
    QCOMPARE(link.size, 0);
    QVERIFY(!r.files[0].isLink);

    o.includeSubdirectories = true;
    // Returning false leaves a file out, here docs/b.doc.
    o.passes = [](const QString &p) { return !p.endsWith(u".doc"_qs); };
    r = SelectFiles(sources, o);
    QCOMPARE(relPaths(r), (QStringList{u"docs/.hidden"_qs, u"docs/a.txt"_qs, u"docs/link.txt"_qs, u"docs/sub/c.txt"_qs,
                                       u"docs/sub/loop"_qs, u"single.txt"_qs}));
    // Index 4 is docs/sub/loop: a link to a folder is one entry, with nothing listed below it.
    QVERIFY(r.files[4].isLink);

    // Subdirectories and the filter stay on from the step before.
    o.absolutePaths = true;
    r = SelectFiles({{1, root + u"/docs/sub"_qs}}, o);
    // The full path is kept without its leading slash, so that it remains relative: /tmp/x becomes
    // tmp/x.
    QCOMPARE(relPaths(r), (QStringList{QString(root + u"/docs/sub/c.txt"_qs).mid(1), QString(root + u"/docs/sub/loop"_qs).mid(1)}));

    // Set before the call, so the selection must notice it and report that it was cut short.
    std::atomic_bool abort{true};
    r = SelectFiles(sources, o, &abort);
    QVERIFY(r.aborted);
}

// Selection by date must look at more than the modification time, since a moved file keeps its old
// one.
void TestEngineCore::selectionChangedSince()
{
    QTemporaryDir tmp;
    writeFile(tmp.path() + u"/old.txt"_qs, "o");
    writeFile(tmp.path() + u"/moved.txt"_qs, "m");
    const QDateTime past = QDateTime::currentDateTime().addDays(-10);
    // Setting an old modification time does not set back the change time, which the system moves
    // to now. For old.txt both times are still before "since".
    for (const char *n : {"old.txt", "moved.txt"}) {
        QFile f(tmp.path() + u'/' + QLatin1String(n));
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(past, QFileDevice::FileModificationTime));
    }
    // The pauses on both sides keep file times clearly before or after "since", even where the
    // system clock for files moves in coarse steps.
    QTest::qSleep(20);
    const QDateTime since = QDateTime::currentDateTime();
    QTest::qSleep(20);
    // A file moved in after the last backup keeps its old modification time but is taken.
    QVERIFY(QFile::rename(tmp.path() + u"/moved.txt"_qs, tmp.path() + u"/moved2.txt"_qs));
    writeFile(tmp.path() + u"/new.txt"_qs, "n");
    TSelectionOptions o;
    o.changedSince = since;
    const auto r = SelectFiles({{1, tmp.path()}}, o);
    // The source is the temporary folder itself, so its random name is the first part of every
    // path.
    const QString top = QFileInfo(tmp.path()).fileName();
    // old.txt is missing, moved2.txt is taken because the rename renewed its change time, and
    // new.txt because it was written later.
    QCOMPARE(relPaths(r), (QStringList{top + u"/moved2.txt"_qs, top + u"/new.txt"_qs}));
}

// A copy that is stopped or fails must leave the earlier target as it was.
void TestEngineCore::copyAbortLeavesTargetAlone()
{
    QTemporaryDir tmp;
    const QString src = tmp.path() + u"/big.bin"_qs;
    const QString dst = tmp.path() + u"/out.bin"_qs;
    writeFile(src, QByteArray(300000, 'x'));
    writeFile(dst, "previous");
    TCopyOptions o;
    o.bufferSize = 4096;
    QString error;
    // Returning false from the progress call stops the copy; the first report of 100000 bytes or
    // more out of 300000 does so.
    const auto r = CopyOneFile(src, dst, o, [](qint64 done) { return done < 100000; }, &error);
    QCOMPARE(r, TCopyResult::Aborted);
    // The old content survives because the data go to the partial name first, and that partial
    // file must be gone as well.
    QCOMPARE(readFile(dst), QByteArray("previous"));
    QVERIFY(!QFile::exists(PartialName(dst)));

    // A target folder that cannot be written fails cleanly.
    QCOMPARE(CopyOneFile(src, tmp.path() + u"/nofolder/x"_qs, o, {}, &error), TCopyResult::Failed);
    QVERIFY(!error.isEmpty());
    // A missing source must fail before it costs the existing target its content.
    QCOMPARE(CopyOneFile(tmp.path() + u"/none"_qs, dst, o, {}, &error), TCopyResult::Failed);
    QCOMPARE(readFile(dst), QByteArray("previous"));
}

void TestEngineCore::copyKeepsTimeAndMode()
{
    QTemporaryDir tmp;
    const QString src = tmp.path() + u"/s.sh"_qs;
    const QString dst = tmp.path() + u"/d.sh"_qs;
    writeFile(src, "#!/bin/sh\n");
    // The owner's execute bit is what the last check looks for in the copy.
    QFile::setPermissions(src, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QDateTime when(QDate(2020, 5, 6), QTime(7, 8, 9));
    {
        // Qt sets the time only on an open file. It is done after the writing, which would renew
        // the time, and the block closes the file before the copy.
        QFile f(src);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
    }
    TCopyOptions o;
    // The copy is also checked against its source, and the time and mode must still be right
    // afterwards.
    o.verify = true;
    QString error;
    QCOMPARE(CopyOneFile(src, dst, o, {}, &error), TCopyResult::Ok);
    QCOMPARE(readFile(dst), QByteArray("#!/bin/sh\n"));
    QCOMPARE(QFileInfo(dst).lastModified(), when);
    QVERIFY(QFileInfo(dst).permissions() & QFile::ExeOwner);
}

// A partial file or link left by an earlier run is replaced, never written through; a copy larger
// than one kernel step arrives whole, reporting progress on the way.
void TestEngineCore::copyOverLeftovers_data()
{
    QTest::addColumn<QString>("leftover");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("verify");
    // 9437189 bytes: more than the 8 MiB the progress check below asks about, and with 5 bytes
    // over so that the last piece is not a full block.
    QTest::newRow("none, several kernel steps") << QString() << 9 * 1024 * 1024 + 5 << false;
    QTest::newRow("file") << u"file"_qs << 70000 << false;
    QTest::newRow("link") << u"link"_qs << 70000 << false;
    // Checked copying gets its own row, so the leftover link is tried with and without
    // verification.
    QTest::newRow("link, checked copy") << u"link"_qs << 70000 << true;
}

void TestEngineCore::copyOverLeftovers()
{
    QFETCH(QString, leftover);
    QFETCH(int, size);
    QFETCH(bool, verify);
    QTemporaryDir tmp;
    const QString src = tmp.path() + u"/s.bin"_qs;
    const QString dst = tmp.path() + u"/d.bin"_qs;
    const QString outside = tmp.path() + u"/outside.txt"_qs;
    QByteArray bytes(size, Qt::Uninitialized);
    // The pattern repeats every 251 bytes, which does not fit block sizes that are powers of two,
    // so a block lost or written in the wrong place changes the content. The product stays below
    // 2^31 even at the largest size.
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 131 % 251);
    writeFile(src, bytes);
    writeFile(outside, "untouched");
    // The leftover is placed at exactly the name the copy will use. In the link rows, writing
    // through it would destroy outside.txt.
    if (leftover == u"file"_qs)
        writeFile(PartialName(dst), "old partial data that is longer than nothing");
    else if (leftover == u"link"_qs)
        QVERIFY(QFile::link(outside, PartialName(dst)));
    TCopyOptions o;
    o.verify = verify;
    QList<qint64> seen;
    QString error;
    // Every report is recorded, and true lets the copy go on.
    QCOMPARE(CopyOneFile(src, dst, o, [&](qint64 done) { seen << done; return true; }, &error), TCopyResult::Ok);
    QVERIFY(readFile(dst) == bytes);
    QVERIFY(!QFileInfo(dst).isSymLink());
    // exists() follows links and is false for a broken one, so isSymLink() is asked too.
    QVERIFY(!QFileInfo::exists(PartialName(dst)) && !QFileInfo(PartialName(dst)).isSymLink());
    QCOMPARE(readFile(outside), QByteArray("untouched"));
    QVERIFY(!seen.isEmpty());
    // The last report must give the full size, and the figures must never go back.
    QCOMPARE(seen.back(), qint64(size));
    QVERIFY(std::is_sorted(seen.begin(), seen.end()));
    if (size > 8 * 1024 * 1024)
        QVERIFY2(seen.size() >= 2, "a large copy reports progress before it ends");
}

// Each row names a system call to refuse and the start of the message that refusal must produce.
void TestEngineCore::copyAttributesNotKept_data()
{
    QTest::addColumn<long>("call");
    QTest::addColumn<QString>("what");
    QTest::newRow("mode") << long(SYS_fchmod) << u"Cannot set the permissions of"_qs;
    QTest::newRow("times") << long(SYS_utimensat) << u"Cannot set the times of"_qs;
}

// The system refuses the copy's mode or times: the data are copied all the same, and the copy
// says so, so that the backup counts it as an error.
void TestEngineCore::copyAttributesNotKept()
{
    QFETCH(long, call);
    QFETCH(QString, what);
    QTemporaryDir tmp;
    const QString src = tmp.path() + u"/s.txt"_qs;
    const QString dst = tmp.path() + u"/d.txt"_qs;
    writeFile(src, "data");
    // The refusal is set up in a child process, so it cannot disturb the checks and later tests
    // here. The child sends its result back as bytes: the result number, a blank and the error
    // text.
    const QByteArray outcome = InChild([&]() -> QByteArray {
        // If the calls cannot be made to fail, this text comes back and the comparison below fails
        // with it.
        if (!FailCalls({{call, EPERM}}))
            return "no filter";
        QString error;
        const TCopyResult r = CopyOneFile(src, dst, TCopyOptions(), {}, &error);
        return QByteArray::number(int(r)) + ' ' + error.toUtf8();
    });
    // The message names the final target, not the partial name, and ends with the system's own
    // text for EPERM.
    const QString expected = what + u' ' + dst + u": "_qs + QString::fromLocal8Bit(std::strerror(EPERM));
    QCOMPARE(outcome, QByteArray(QByteArray::number(int(TCopyResult::AttributesNotKept)) + ' ' + expected.toUtf8()));
    // Despite the refusal the data arrive under the final name, and no partial file is left.
    QCOMPARE(readFile(dst), QByteArray("data"));
    QVERIFY(!QFile::exists(PartialName(dst)));
}

// Lets the unzip program judge an archive with one compressed and one stored entry, so that the
// format is not checked only by the library that wrote it.
void TestEngineCore::zipReadableByUnzip()
{
    if (QStandardPaths::findExecutable(u"unzip"_qs).isEmpty())
        QSKIP("unzip is not installed");
    QTemporaryDir tmp;
    // Ten thousand equal letters shrink well, so this entry must appear as deflated.
    writeFile(tmp.path() + u"/src/a.txt"_qs, QByteArray(10000, 'a'));
    writeFile(tmp.path() + u"/src/b.mp3"_qs, "not really music");
    const auto sel = SelectFiles({{1, tmp.path() + u"/src"_qs}}, {});
    TZipBackup zip;
    TZipOptions o;
    // The extension, with its dot, decides that b.mp3 is stored; its content is plain text and
    // plays no part.
    o.storedExtensions = QStringList{u".mp3"_qs};
    o.comment = u"weekly"_qs;
    o.verify = true;
    QString error;
    const QString archive = tmp.path() + u"/Backup.zip"_qs;
    QVERIFY(zip.Open(archive, o, &error));
    for (const auto &f : sel.files)
        QVERIFY2(zip.Add(f, &error), qPrintable(error));
    // The first argument of the progress call is the entry's place in the order of Add. Each is
    // noted once, so two files give 0 and 1.
    QList<int> seen;
    QCOMPARE(zip.Commit([&](int i, qint64) { if (!seen.contains(i)) seen << i; return true; }, &error), TCopyResult::Ok);
    QCOMPARE(seen, (QList<int>{0, 1}));
    QProcess unzip;
    // "-t" reads every entry and compares its checksum; exit code 0 means no error was found.
    unzip.start(u"unzip"_qs, {u"-t"_qs, archive});
    QVERIFY(unzip.waitForFinished());
    QCOMPARE(unzip.exitCode(), 0);
    // "-v" lists the method of each entry and the archive comment.
    unzip.start(u"unzip"_qs, {u"-v"_qs, archive});
    QVERIFY(unzip.waitForFinished());
    const QString listing = QString::fromLocal8Bit(unzip.readAllStandardOutput());
    QVERIFY(listing.contains(u"Stored"_qs) && listing.contains(u"src/b.mp3"_qs));
    QVERIFY(listing.contains(u"Defl"_qs) && listing.contains(u"src/a.txt"_qs));
    QVERIFY(listing.contains(u"weekly"_qs));
}

// Writes an archive with a password, checks it with the right and a wrong one, then updates a
// single entry.
void TestEngineCore::zipProtectedAndUpdated()
{
    QTemporaryDir tmp;
    writeFile(tmp.path() + u"/src/a.txt"_qs, "first");
    writeFile(tmp.path() + u"/src/b.txt"_qs, "second");
    const QString archive = tmp.path() + u"/P.zip"_qs;
    TZipOptions o;
    // The "ä" takes two bytes in UTF-8, so writing and reading must agree on the encoding.
    o.password = u"pässword"_qs;
    QString error;
    {
        // The block ends this object before the archive is opened again.
        TZipBackup zip;
        QVERIFY(zip.Open(archive, o, &error));
        for (const auto &f : SelectFiles({{1, tmp.path() + u"/src"_qs}}, {}).files)
            QVERIFY(zip.Add(f, &error));
        QCOMPARE(zip.Commit({}, &error), TCopyResult::Ok);
    }
    QVERIFY2(TZipBackup::Verify(archive, o.password, &error), qPrintable(error));
    // The wrong password must fail; were the entries not encrypted, it would pass.
    QVERIFY(!TZipBackup::Verify(archive, u"wrong"_qs, &error));
    // The same archive is updated: a changed file replaces its entry, the others stay.
    writeFile(tmp.path() + u"/src/a.txt"_qs, "changed");
    {
        TZipBackup zip;
        QVERIFY(zip.Open(archive, o, &error));
        const auto files = SelectFiles({{1, tmp.path() + u"/src"_qs}}, {}).files;
        // Entries come sorted, so the first is a.txt. Only this one is added, which leaves b.txt
        // to be carried over.
        QCOMPARE(files.front().relativePath, u"src/a.txt"_qs);
        QVERIFY(zip.Add(files.front(), &error));
        QCOMPARE(zip.Commit({}, &error), TCopyResult::Ok);
    }
    QCOMPARE(zipEntry(archive, "src/a.txt", o.password), QByteArray("changed"));
    QCOMPARE(zipEntry(archive, "src/b.txt", o.password), QByteArray("second"));
    // A third entry would mean that a.txt was appended beside its old version.
    QCOMPARE(zipEntryCount(archive), 2);
}

// Stopping the first Commit must leave neither the archive nor a temporary file of it.
void TestEngineCore::zipAbortLeavesNoArchive()
{
    QTemporaryDir tmp;
    writeFile(tmp.path() + u"/src/a.bin"_qs, QByteArray(1 << 20, 'a'));
    const QString archive = tmp.path() + u"/A.zip"_qs;
    TZipBackup zip;
    QString error;
    QVERIFY(zip.Open(archive, {}, &error));
    QVERIFY(zip.Add(SelectFiles({{1, tmp.path() + u"/src"_qs}}, {}).files.front(), &error));
    // The source has 1048576 bytes, so the call returns false well before the end.
    QCOMPARE(zip.Commit([](int, qint64 done) { return done < 100000; }, &error), TCopyResult::Aborted);
    QVERIFY(!QFile::exists(archive));
    // Only files are listed, so the src folder does not count and the list must be empty.
    QCOMPARE(QDir(tmp.path()).entryList(QDir::Files), QStringList());
}

// Each row switches the four options and lists the lines that remain of one error, one normal and
// one verbose line.
void TestEngineCore::logOptions_data()
{
    QTest::addColumn<bool>("log");
    QTest::addColumn<bool>("errorsOnly");
    QTest::addColumn<bool>("verbose");
    QTest::addColumn<bool>("realTime");
    QTest::addColumn<QStringList>("expected"); // what reaches the file and the feed
    const QStringList all{u"ERR broken"_qs, u"done"_qs, u"detail"_qs};
    QTest::newRow("default") << true << false << false << true << QStringList{u"ERR broken"_qs, u"done"_qs};
    QTest::newRow("verbose") << true << false << true << true << all;
    // "Errors only" wins over "verbose": both are on, and just the error line remains.
    QTest::newRow("errors only") << true << true << true << true << QStringList{u"ERR broken"_qs};
    // The feed does not depend on the file: with the file off, its lines still arrive.
    QTest::newRow("no file") << false << false << false << true << QStringList{u"ERR broken"_qs, u"done"_qs};
    QTest::newRow("no feed") << true << false << false << false << QStringList{u"ERR broken"_qs, u"done"_qs};
}

// Sends the same three texts through the log and compares the file and the feed with the row.
void TestEngineCore::logOptions()
{
    QFETCH(bool, log);
    QFETCH(bool, errorsOnly);
    QFETCH(bool, verbose);
    QFETCH(bool, realTime);
    QFETCH(QStringList, expected);
    QTemporaryDir tmp;
    TEngineLog engineLog(tmp.path());
    engineLog.SetOptions({log, errorsOnly, verbose, realTime});
    engineLog.Error(u"broken\nacross lines"_qs);
    engineLog.Info(u"done"_qs);
    engineLog.Verbose(u"detail"_qs);
    // Lines are the interface's log lines: "ERR" or three spaces, the date and time, the text.
    const QDateTime written = QDateTime::currentDateTime();
    // The stamp is measured in words, its blanks plus one, so the cutting below works for whatever
    // form DateTimeText uses; one blank gives 2 words.
    const qsizetype stampWords = DateTimeText(written).count(u' ') + 1;
    // Cuts a line down to its ERR mark and the first word after the stamp, so "ERR", stamp and
    // "broken across lines" give "ERR broken". A line of the wrong form gets "? " in front and
    // fails the comparison.
    auto strip = [&](QStringList lines) {
        for (QString &l : lines) {
            const bool err = l.startsWith(u"ERR "_qs);
            const QString stamp = l.mid(4).section(u' ', 0, int(stampWords) - 1);
            // "written" is taken after the lines, so a line may carry the second before it.
            const bool form = (err || l.startsWith(u"    "_qs)) && (stamp == DateTimeText(written) || stamp == DateTimeText(written.addSecs(-1)));
            l = (form ? QString() : u"? "_qs) + (err ? u"ERR "_qs : QString()) + l.mid(4).section(u' ', int(stampWords), int(stampWords));
        }
        return lines;
    };
    QStringList file;
    if (log) {
        QVERIFY(ReadTextFile(engineLog.LogFilePath(), file));
        QCOMPARE(strip(file), expected);
        QCOMPARE(file.size(), expected.size()); // a line break inside a text never splits a line
    } else {
        QVERIFY(!QFile::exists(engineLog.LogFilePath()));
    }
    // Taking the lines empties the feed, so they are taken once and compared at once.
    QCOMPARE(strip(engineLog.TakeFeedLines()), realTime ? expected : QStringList());
    QVERIFY(QFile::exists(engineLog.LogFilePath()) == log);
    if (log) {
        QVERIFY(engineLog.CopyLog(tmp.path() + u"/copy.txt"_qs));
        // The copy must match byte for byte, which includes the encoding.
        QCOMPARE(readFile(tmp.path() + u"/copy.txt"_qs), readFile(engineLog.LogFilePath()));
        QVERIFY(engineLog.DeleteLog());
        QVERIFY(!QFile::exists(engineLog.LogFilePath()));
    }
}

void TestEngineCore::logWriteFailure_data()
{
    QTest::addColumn<bool>("opens");
    QTest::newRow("cannot open") << false;
    QTest::newRow("short write") << true;
}

// A log file that cannot be opened or takes only part of a line: said once on standard error and
// in the feed, the lines still reach the feed, and a later good write starts over.
void TestEngineCore::logWriteFailure()
{
    QFETCH(bool, opens);
    QTemporaryDir tmp;
    TEngineLog engineLog(tmp.path());
    engineLog.SetOptions({true, false, false, true});
    // A good write comes first, so the failure meets a log that has already worked.
    engineLog.Info(u"first"_qs);
    QVERIFY(engineLog.DeleteLog());
    const QByteArray before = QByteArray("\xFF\xFE", 2);
    if (opens)
        writeFile(engineLog.LogFilePath(), before); // a byte-order mark only
    else
        QVERIFY(QDir().mkpath(engineLog.LogFilePath()));
    // Drops the line "first", so the feed counts below start from zero.
    engineLog.TakeFeedLines();

    // Standard error into a pipe, which no file-size limit binds.
    int err[2];
    QVERIFY(::pipe(err) == 0);
    // Keeps the real standard error so that it can be put back.
    const int saved = ::dup(2);
    QVERIFY(saved >= 0 && ::dup2(err[1], 2) == 2);
    ::close(err[1]);
    // Writing past the size limit raises this signal, which ends the process by default. Ignored,
    // the write fails or comes up short instead, which is the case wanted here.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit oldLimit {};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &oldLimit) == 0);
    // 2 bytes already there plus 5 makes 7: the start of a line fits and the rest does not. The
    // hard limit stays as it was, since a lowered one could not be raised again without
    // privileges.
    const struct rlimit small {rlim_t(before.size() + 5), oldLimit.rlim_max};
    // The row that cannot open its file needs no limit, so it counts as prepared.
    const bool limited = !opens || ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    // No check stands between here and the restoring calls, because a failed one would leave the
    // test with standard error and the limit still changed.
    if (limited) {
        engineLog.Info(u"second"_qs);
        engineLog.Error(u"third"_qs);
    }
    ::setrlimit(RLIMIT_FSIZE, &oldLimit);
    ::signal(SIGXFSZ, oldHandler);
    // Buffered text must go out while standard error is still the pipe.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    QVERIFY(limited);

    QByteArray stderrBytes(65536, '\0');
    // The write ends of the pipe are closed by now, so this returns 0 instead of waiting when
    // nothing was written.
    const ssize_t n = ::read(err[0], stderrBytes.data(), size_t(stderrBytes.size()));
    ::close(err[0]);
    const QString said = QString::fromLocal8Bit(stderrBytes.left(qMax<qsizetype>(0, n)));
    // Two lines failed to reach the file, but the complaint is made once.
    QCOMPARE(said.count(u"The log cannot be written"_qs), 1);
    QVERIFY2(said.contains(engineLog.LogFilePath()), qPrintable(said));
    const QStringList feed = engineLog.TakeFeedLines();
    // One notice plus the two lines themselves, with the notice first.
    QCOMPARE(feed.size(), 3);
    QVERIFY2(feed[0].startsWith(u"ERR "_qs) && feed[0].contains(u"The log cannot be written"_qs) &&
                 feed[0].contains(engineLog.LogFilePath()),
             qPrintable(feed[0]));
    QVERIFY(feed[1].endsWith(u" second"_qs) && feed[2].endsWith(u" third"_qs));
    // The bytes of the line that did fit are removed again, which leaves the original 2.
    if (opens)
        QCOMPARE(readFile(engineLog.LogFilePath()), before); // no piece of a line is left

    // Writable again: the lines go to the file, and a new failure would be said again.
    if (!opens)
        QVERIFY(QDir().rmdir(engineLog.LogFilePath()));
    engineLog.Info(u"fourth"_qs);
    QStringList file;
    QVERIFY(ReadTextFile(engineLog.LogFilePath(), file));
    // Only "fourth" is in the file: the lines that failed are not written later, and the
    // byte-order mark is not counted as a line.
    QCOMPARE(file.size(), 1);
    QVERIFY(file[0].endsWith(u" fourth"_qs));
    // A folder in place of the file makes the next write fail again, in both rows.
    QVERIFY(QFile::remove(engineLog.LogFilePath()) && QDir().mkpath(engineLog.LogFilePath()));
    engineLog.TakeFeedLines();
    engineLog.Info(u"fifth"_qs);
    const QStringList again = engineLog.TakeFeedLines();
    // The notice and "fifth": the good write in between has reset the once-only complaint.
    QCOMPARE(again.size(), 2);
    QVERIFY(again[0].contains(u"The log cannot be written"_qs));
}

// A core application is enough here, so the tests also run without a display.
QTEST_GUILESS_MAIN(TestEngineCore)
#include "tst_engine_core.moc"
