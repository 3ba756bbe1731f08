/*
 * Checks the backup history of a task: how one record is read from and written to its line of
 * comma text, and how a list of records is loaded, changed and saved. Lines built field by field
 * are written with WriteHistory, loaded through TBackupList and compared with what ToLines, Save
 * or a second Parse gives back. Each test and each data row starts in a new temporary folder made
 * by init, so none depends on files left by another.
 */
#include "model/StorageFixtures.h"
#include "model/CommaText.h"
#include "model/Conversions.h"
#include "model/History.h"
#include "model/TextFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A record line as the engine writes it, built field by field.
QString recordLine(const QString &backupID, int type, const QString &schedule, bool parked, const QString &time)
{
    // The line has 14 fields; the rows with 13 and 15 strings below show that other counts are
    // refused. The source and file fields carry quotes of their own because they are comma text
    // inside comma text.
    return ToCommaText({backupID, u"{TASK}"_qs, u"engine text"_qs, u"\"1,/data\""_qs, u"1,/backup"_qs,
                        QString::number(type), schedule, u"1"_qs, u"0"_qs, u"0"_qs, BoolToText(parked),
                        u"\"1,/backup/a.zip\""_qs, time, DateToBits(45001.0)});
}

// A record with the given task, engine text and produced file (quoted twice in the line).
QString textLine(const QString &id, const QString &task, const QString &text, const QString &file)
{
    // The inner ToCommaText makes the file a single item and the outer one makes that item a
    // single field, so blanks and quotes in a file name have to survive two rounds of quoting.
    return ToCommaText({id, task, text, ToCommaText({u"1,/data"_qs}), u"1,/backup"_qs, u"1"_qs, u"2"_qs, u"1"_qs,
                        u"0"_qs, u"0"_qs, BoolToText(false), ToCommaText({u"0,"_qs + file}), DateToBits(45000.5),
                        DateToBits(45001.0)});
}

} // namespace

class TestHistory : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void recordParsing_data();
    void recordParsing();
    void missingHistoryIsCreatedEmpty();
    void loadSaveKeepsLines();
    void reloadReadsOverOldRecords_data();
    void reloadReadsOverOldRecords();
    void parkedRecordsStay();
    void writeFailureAndUnsafeIDs();

private:
    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_db;
};

void TestHistory::init()
{
    // The new folder exists before the assignment deletes the old one with everything the previous
    // test wrote.
    m_tmp = std::make_unique<QTemporaryDir>();
    qputenv("VW_IPC_DIR", m_tmp->filePath(u"ipc"_qs).toLocal8Bit());
    m_db = m_tmp->filePath(u"DB"_qs);
    QDir().mkpath(m_db);
}

void TestHistory::recordParsing_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<int>("backupType");
    QTest::addColumn<int>("scheduleType");
    QTest::addColumn<bool>("parked");
    QTest::addColumn<double>("backupTime"); // -1: the current time
    const QString t = DateToBits(45000.75);
    QTest::newRow("engine line") << recordLine(u"{B1}"_qs, 2, u"3"_qs, true, t) << true << 2 << 3 << true << 45000.75;
    // recordLine takes the type as a number, so the text is put in afterwards. Unreadable numbers
    // do not fail the record: the type becomes 0 and the schedule 1.
    QTest::newRow("type abc") << recordLine(u"{B1}"_qs, 0, u"abc"_qs, false, t).replace(u",0,abc,"_qs, u",abc,abc,"_qs)
                              << true << 0 << 1 << false << 45000.75;
    QTest::newRow("bad date") << recordLine(u"{B1}"_qs, 1, u"1"_qs, false, u"0101"_qs) << true << 1 << 1 << false << -1.0;
    // A wrong number of fields refuses the whole line. The zeros expected here are the values of a
    // new record, which a refused line leaves alone.
    QTest::newRow("13 strings") << ToCommaText(QStringList(13, u"1"_qs)) << false << 0 << 0 << false << 0.0;
    QTest::newRow("15 strings") << ToCommaText(QStringList(15, u"1"_qs)) << false << 0 << 0 << false << 0.0;
    QTest::newRow("empty line") << QString() << false << 0 << 0 << false << 0.0;
}

void TestHistory::recordParsing()
{
    QFETCH(QString, line);
    QFETCH(bool, parses);
    QFETCH(int, backupType);
    QFETCH(int, scheduleType);
    QFETCH(bool, parked);
    QFETCH(double, backupTime);
    // The record starts with an ID of its own, so a refused line can be seen to leave it in place.
    TBackup b(u"{KEPT}"_qs);
    // Taken before Parse: a substituted current time must lie between this value and the time read
    // after it.
    const double before = NowAsDouble();
    QCOMPARE(b.Parse(line), parses);
    QCOMPARE(b.BackupID, parses ? u"{B1}"_qs : u"{KEPT}"_qs);
    QCOMPARE(b.BackupType, backupType);
    QCOMPARE(b.ScheduleType, scheduleType);
    QCOMPARE(b.Parked, parked);
    if (backupTime < 0)
        QVERIFY(b.BackupTime >= before && b.BackupTime <= NowAsDouble());
    else
        QCOMPARE(b.BackupTime, backupTime);
    if (parses) {
        QCOMPARE(b.Files, u"\"1,/backup/a.zip\""_qs);
        QCOMPARE(b.NextDueTime, 45001.0);
        // Serialize may write a substituted value where the input was unreadable, so its output is
        // not compared with the input line. It is parsed once more instead, and the second output
        // must equal the first.
        TBackup again;
        QVERIFY(again.Parse(b.Serialize()));
        QCOMPARE(again.Serialize(), b.Serialize());
    }
}

void TestHistory::missingHistoryIsCreatedEmpty()
{
    TBackupList list;
    // A record is added first to show that Load empties the list even when there is no history
    // file to read.
    list.Append(std::make_unique<TBackup>());
    list.Load(m_db, u"{T1}"_qs);
    QCOMPARE(list.Count(), 0);
    // The two bytes are the UTF-16 little-endian byte order mark; the new file holds nothing else.
    QCOMPARE(readAll(HistoryFilePath(m_db, u"{T1}"_qs)), QByteArray("\xFF\xFE", 2));
}

void TestHistory::loadSaveKeepsLines()
{
    // The middle line cannot be parsed. It is not dropped but becomes a record of its own, so the
    // records after it keep their positions.
    const QStringList lines{recordLine(u"{B1}"_qs, 0, u"1"_qs, false, DateToBits(45000.0)), u"garbage"_qs,
                            recordLine(u"{B2}"_qs, 1, u"2"_qs, true, DateToBits(45000.5))};
    QVERIFY(WriteHistory(m_db, u"{T1}"_qs, lines));
    TBackupList list;
    list.Load(m_db, u"{T1}"_qs);
    QCOMPARE(list.Count(), 3);
    const TBackup *bad = list.Get(1);
    QCOMPARE(bad->BackupID.size(), 38); // a new ID, everything else zero
    QCOMPARE(bad->ScheduleType, 0);
    QCOMPARE(bad->BackupTime, 0.0);
    QVERIFY(list.Save(m_db, u"{T1}"_qs));

    QStringList saved;
    QVERIFY(ReadTextFile(HistoryFilePath(m_db, u"{T1}"_qs), saved));
    QCOMPARE(saved.size(), 3);
    QCOMPARE(saved[0], lines[0]);
    QCOMPARE(saved[2], lines[2]);
    // The file now has a full record in place of the garbage. Its ID must be the one held in
    // memory, or the next load would know the record by another ID.
    TBackup b;
    QVERIFY(b.Parse(saved[1]));
    QCOMPARE(b.BackupID, bad->BackupID);

    QCOMPARE(list.FindByID(u"{B2}"_qs), list.Get(2));
    QVERIFY(list.FindByID(u"{B9}"_qs) == nullptr);
    QVERIFY(list.Get(3) == nullptr && list.Get(-1) == nullptr);
}

void TestHistory::reloadReadsOverOldRecords_data()
{
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("second");
    const QString longText = QString(200, u'x') + u" \"quoted\" text"_qs;
    const QString longFile = u"/backup/"_qs + QString(150, u'f') + u" \"a\".zip"_qs;
    const QStringList longOnes{textLine(u"{L1}"_qs, u"{T}"_qs, longText, longFile),
                               textLine(u"{L2}"_qs, u"{T}"_qs, longText, longFile),
                               textLine(u"{L3}"_qs, u"{T}"_qs, longText + u"3"_qs, longFile + u"3"_qs)};
    const QStringList shortOnes{textLine(u"{S1}"_qs, u"{U}"_qs, u"a b"_qs, u"/b/\"1\""_qs),
                                textLine(u"{S2}"_qs, u"{V}"_qs, QString(), u"/b/2"_qs)};
    // Three long records give way to two short ones here, and the next row goes the other way, so
    // both leftover records and leftover text would show.
    QTest::newRow("fewer and shorter") << longOnes << shortOnes;
    QTest::newRow("more and longer") << shortOnes << longOnes;
    QTest::newRow("same") << longOnes << longOnes;
    QTest::newRow("empty file") << longOnes << QStringList{};
}

// Loading again reads over the records of the load before: what is left is exactly the new file.
void TestHistory::reloadReadsOverOldRecords()
{
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    QVERIFY(WriteHistory(m_db, u"{T1}"_qs, first));
    TBackupList list;
    list.Load(m_db, u"{T1}"_qs);
    QCOMPARE(list.ToLines(), first);
    // QString copies share their characters until one of them is written to. A reload that wrote
    // into the old characters in place would change this copy too.
    const QString firstText = list.Count() > 0 ? list.Get(0)->EngineText : QString();
    QVERIFY(WriteHistory(m_db, u"{T1}"_qs, second));
    list.Load(m_db, u"{T1}"_qs);
    QCOMPARE(list.ToLines(), second);
    for (int i = 0; i < list.Count(); ++i) {
        TBackup b;
        QVERIFY(b.Parse(second[i]));
        QCOMPARE(list.Get(i)->Files, b.Files);
        QCOMPARE(list.Get(i)->TaskID, b.TaskID);
    }
    if (!first.isEmpty()) {
        TBackup b; // a text kept from before the reload is not changed by it
        QVERIFY(b.Parse(first[0]));
        QCOMPARE(firstText, b.EngineText);
    }
}

void TestHistory::parkedRecordsStay()
{
    TBackupList list;
    auto add = [&](const QString &id, bool parked) {
        auto b = std::make_unique<TBackup>(id);
        b->Parked = parked;
        // The count before adding numbers the records 0, 1 and 2, which tells the two with the ID
        // {A} apart.
        b->EngineText = QString::number(list.Count());
        list.Append(std::move(b));
    };
    add(u"{A}"_qs, false);
    add(u"{P}"_qs, true);
    add(u"{A}"_qs, false);
    // Both calls aim at the parked record, once by ID and once by its index 1, and neither removes
    // it.
    list.DeleteByID(u"{P}"_qs);
    list.DeleteAt(1);
    QCOMPARE(list.Count(), 3);
    list.DeleteByID(u"{A}"_qs); // the last one with the ID
    QCOMPARE(list.Count(), 2);
    QCOMPARE(list.Get(0)->EngineText, u"0"_qs);
    list.DeleteAt(0);
    // Only {P} is left by now, so index 5 is past the end and the call changes nothing.
    list.DeleteAt(5);
    QCOMPARE(list.Count(), 1);
    QCOMPARE(list.Get(0)->BackupID, u"{P}"_qs);
}

void TestHistory::writeFailureAndUnsafeIDs()
{
    // A folder stands where the history file of this ID belongs, so writing fails whatever rights
    // the user has.
    QVERIFY(QDir(m_db).mkpath(u"{DIR}.kbu/x"_qs));
    QString error;
    QVERIFY(!WriteHistory(m_db, u"{DIR}"_qs, {u"a"_qs}, QString(), &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(ReadHistory(m_db, u"{DIR}"_qs).isEmpty());

    // A task ID naming another folder reaches no file outside the DB folder.
    QFile outside(m_tmp->filePath(u"victim.kbu"_qs));
    QVERIFY(outside.open(QIODevice::WriteOnly));
    outside.close();
    // With .kbu added, this ID would lead from the DB folder to the file made just above.
    DeleteHistory(m_db, u"../victim"_qs);
    QVERIFY(outside.exists());
    QVERIFY(!WriteHistory(m_db, u"../victim"_qs, {u"x"_qs}));
    EnsureHistory(m_db, u"../new"_qs);
    QVERIFY(!QFile::exists(m_tmp->filePath(u"new.kbu"_qs)));

    // A field holding a line break never splits a record.
    TBackup b;
    b.EngineText = u"two\nlines"_qs;
    QVERIFY(WriteHistory(m_db, u"{T2}"_qs, {b.Serialize()}));
    TBackupList list;
    list.Load(m_db, u"{T2}"_qs);
    QCOMPARE(list.Count(), 1);
    QCOMPARE(list.Get(0)->BackupID, b.BackupID);
}

QTEST_GUILESS_MAIN(TestHistory)
#include "tst_history.moc"
