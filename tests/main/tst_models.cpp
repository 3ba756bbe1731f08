// The models behind the main window's views, without a window.
#include "main/HistoryModel.h"
#include "main/TaskListModel.h"
#include "model/CommaText.h"
#include "model/History.h"
#include "model/KesCommonW.h"
#include "model/bmTranslator.h"
#include "ui/FormEnvironment.h"
#include "ui/Images.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// IDs and captions are deliberately out of step: by ID the order is Alpha, beta, alpha, by caption
// Alpha, alpha, beta, so a sort on the wrong key shows up. Only {A} has the flag set, which gives
// it the disabled image.
QList<TTaskListModel::TRow> ThreeTasks()
{
    return {{u"{B}"_qs, u"beta"_qs, false}, {u"{A}"_qs, u"Alpha"_qs, true}, {u"{C}"_qs, u"alpha"_qs, false}};
}

// Reads the captions through the model row by row, so the list shows the order the model presents
// after a sort or a move.
QStringList Names(const TTaskListModel &m)
{
    QStringList names;
    for (int r = 0; r < m.rowCount(); ++r)
        names << m.TaskName(r);
    return names;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data first fills the table for
// the test of the same name. Every test builds its own model, so none depends on what another left
// behind.
class tst_Models : public QObject
{
    Q_OBJECT
private slots:
    void taskRowsRolesAndRunningMark();
    void taskSizeColumn();
    void taskSortKeepsPersistentRows_data();
    void taskSortKeepsPersistentRows();
    void taskMoveRowEndsAtTarget_data();
    void taskMoveRowEndsAtTarget();
    void historyRowsAndSummary();
};

void tst_Models::taskRowsRolesAndRunningMark()
{
    TTaskListModel m;
    m.SetRows(ThreeTasks());
    QCOMPARE(m.rowCount(), 3);
    QCOMPARE(m.columnCount(), 3);
    QCOMPARE(m.index(1, 0).data().toString(), u"Alpha"_qs);
    QCOMPARE(m.index(1, 1).data().toString(), u"{A}"_qs);
    // Every column carries the task's ID; the image is the task's.
    QCOMPARE(m.index(1, 2).data(TTaskListModel::IdRole).toString(), u"{A}"_qs);
    QCOMPARE(m.index(0, 0).data(TTaskListModel::ImageRole).toInt(), int(vw::ui::imgTask));
    QCOMPARE(m.index(1, 0).data(TTaskListModel::ImageRole).toInt(), int(vw::ui::imgTaskDisabled));
    QCOMPARE(m.FindRow(u"{C}"_qs), 2);
    // IDs are matched with regard to case, unlike captions when sorting; -1 means not found.
    QCOMPARE(m.FindRow(u"{c}"_qs), -1);

    // The running mark moves from row to row and gives each row its own image back.
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    // SetRunning returns the row it marked. {A} is a disabled task, so this also checks that the
    // running image takes precedence over the disabled one.
    QCOMPARE(m.SetRunning(u"{A}"_qs), 1);
    QCOMPARE(m.index(1, 0).data(TTaskListModel::ImageRole).toInt(), int(vw::ui::imgRunning));
    QCOMPARE(m.SetRunning(u"{C}"_qs), 2);
    QCOMPARE(m.index(1, 0).data(TTaskListModel::ImageRole).toInt(), int(vw::ui::imgTaskDisabled));
    QCOMPARE(m.index(2, 0).data(TTaskListModel::ImageRole).toInt(), int(vw::ui::imgRunning));
    // The first mark changes one row, and the second changes two, the old row and the new one,
    // which makes at least three signals.
    QVERIFY(changed.size() >= 3);
    // The mark survives new rows with the same task, and a task not in the list marks none.
    m.SetRows(ThreeTasks());
    QCOMPARE(m.index(2, 0).data(TTaskListModel::ImageRole).toInt(), int(vw::ui::imgRunning));
    // An unknown ID is not remembered: the old mark goes and RunningTask becomes empty.
    QCOMPARE(m.SetRunning(u"{elsewhere}"_qs), -1);
    QVERIFY(m.RunningTask().isEmpty());
    for (int r = 0; r < 3; ++r)
        QVERIFY(m.index(r, 0).data(TTaskListModel::ImageRole).toInt() != int(vw::ui::imgRunning));
}

void tst_Models::taskSizeColumn()
{
    TTaskListModel m;
    m.SetRows(ThreeTasks());
    const QString notCalculated = Forms::Texts().Message(136);
    const QString calculating = Forms::Texts().Message(134);
    QCOMPARE(m.index(0, 2).data().toString(), notCalculated);
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    m.SetCalculating(true);
    QCOMPARE(m.index(2, 2).data().toString(), calculating);
    m.SetSize(u"{C}"_qs, 123456789);
    // The last signal must come from SetSize and start exactly at the size cell of {C}, so nothing
    // that emits dataChanged may be put between the two calls.
    QCOMPARE(changed.last().at(0).value<QModelIndex>(), m.index(2, 2));
    QCOMPARE(m.index(2, 2).data().toString(), FormatSize(123456789));
    QCOMPARE(m.index(0, 2).data().toString(), calculating);
    // Sizes follow their task, not their row.
    m.SortRows(0, false);
    // Sorting by caption takes {C} from row 2 to row 1, so the row has to be looked up again.
    QCOMPARE(m.index(m.FindRow(u"{C}"_qs), 2).data().toString(), FormatSize(123456789));
    // Both calls are needed to get back to the first text: one ends the calculating state, the
    // other drops the size stored for {C}.
    m.SetCalculating(false);
    m.ClearSizes();
    for (int r = 0; r < 3; ++r)
        QCOMPARE(m.index(r, 2).data().toString(), notCalculated);
}

void tst_Models::taskSortKeepsPersistentRows_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("reverse");
    QTest::addColumn<QStringList>("names");
    // Captions compare without regard to case, and equal ones keep their order.
    QTest::newRow("caption ascending") << 0 << false << QStringList{u"Alpha"_qs, u"alpha"_qs, u"beta"_qs};
    // Descending is not the ascending list turned round: Alpha still comes before alpha, because
    // they compare equal and keep their original order.
    QTest::newRow("caption descending") << 0 << true << QStringList{u"beta"_qs, u"Alpha"_qs, u"alpha"_qs};
    // No sizes are set here, so the expected order can only come from the IDs {A}, {B}, {C}.
    QTest::newRow("size column sorts by ID") << 2 << false << QStringList{u"Alpha"_qs, u"beta"_qs, u"alpha"_qs};
}

void tst_Models::taskSortKeepsPersistentRows()
{
    QFETCH(int, column);
    QFETCH(bool, reverse);
    TTaskListModel m;
    m.SetRows(ThreeTasks());
    // A view's selection relies on persistent indexes like this one. Sorting by caption ascending
    // must carry it from row 0 to row 2; left at 0, it would point to Alpha.
    const QPersistentModelIndex beta(m.index(0, 0));
    m.SortRows(column, reverse);
    QTEST(Names(m), "names");
    QCOMPARE(m.TaskName(beta.row()), u"beta"_qs);
}

void tst_Models::taskMoveRowEndsAtTarget_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("target");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("up") << 2 << 0 << QStringList{u"alpha"_qs, u"beta"_qs, u"Alpha"_qs};
    // The target is the row where the task ends up, not the gap it is inserted into. For this move
    // Qt's beginMoveRows would need 3 as its destination.
    QTest::newRow("down to the last") << 0 << 2 << QStringList{u"Alpha"_qs, u"alpha"_qs, u"beta"_qs};
    QTest::newRow("onto itself") << 1 << 1 << QStringList{u"beta"_qs, u"Alpha"_qs, u"alpha"_qs};
}

void tst_Models::taskMoveRowEndsAtTarget()
{
    QFETCH(int, source);
    QFETCH(int, target);
    TTaskListModel m;
    m.SetRows(ThreeTasks());
    m.MoveRow(source, target);
    QTEST(Names(m), "names");
}

void tst_Models::historyRowsAndSummary()
{
    struct TCase
    {
        int type, compression, encryption;
        bool parked;
        int image;
        // The parts stand in the order type, compression, encryption. A leading m picks Message,
        // and any other letter InterfaceText.
        QStringList caption; // message or interface text numbers: m92, i147, ...
    };
    // Values outside the lists read as the first entry; a type other than 0 is a full image.
    const QList<TCase> cases = {{0, 0, 0, true, 11, {u"m92"_qs, u"i147"_qs, u"i171"_qs}},
                                {1, 1, 3, false, 10, {u"m93"_qs, u"i148"_qs, u"i174"_qs}},
                                {7, 5, 9, false, 10, {u"m92"_qs, u"i147"_qs, u"i171"_qs}},
                                {1, 1, 3, false, 10, {u"m93"_qs, u"i148"_qs, u"i174"_qs}},
                                {3, 2, 2, false, 10, {u"m95"_qs, u"i149"_qs, u"i175"_qs}},
                                {0, 2, 4, false, 9, {u"m92"_qs, u"i149"_qs, u"i176"_qs}}};
    const TTranslator &tr = Forms::Texts();
    auto text = [&tr](const QString &ref) {
        return ref.startsWith(u'm') ? tr.Message(ref.mid(1).toInt()) : tr.InterfaceText(ref.mid(1).toInt());
    };
    TBackupList list;
    for (const TCase &c : cases) {
        auto b = std::make_unique<TBackup>();
        b->BackupType = c.type;
        b->Compression = c.compression;
        b->Encryption = c.encryption;
        b->Parked = c.parked;
        // The list takes ownership, so the checks below reach the records through list.Get.
        list.Append(std::move(b));
    }
    THistoryModel m;
    m.ShowRecords(list, tr);
    QCOMPARE(m.rowCount(), int(cases.size()));
    for (int r = 0; r < cases.size(); ++r) {
        QStringList expected;
        for (const QString &ref : cases.at(r).caption)
            expected << text(ref);
        // The caption cell packs its three parts into one comma text; splitting it again compares
        // the parts themselves, however they were quoted.
        QCOMPARE(FromCommaText(m.index(r, 0).data().toString()), expected);
        QCOMPARE(m.index(r, 0).data(THistoryModel::ImageRole).toInt(), cases.at(r).image);
        QCOMPARE(m.index(r, 2).data().toString(), list.Get(r)->BackupID);
        QCOMPARE(m.index(r, 1).data(THistoryModel::IdRole).toString(), list.Get(r)->BackupID);
        QCOMPARE(m.IsParked(r), cases.at(r).parked);
    }

    // The summary replaces the six record rows with a single one, and its count is the number
    // passed in, not the number of records shown before.
    m.ShowSummary(2, tr);
    QVERIFY(m.IsSummary());
    QCOMPARE(m.rowCount(), 1);
    QCOMPARE(m.index(0, 0).data().toString(), tr.Message(83));
    QCOMPARE(m.index(0, 1).data().toString(), u"2"_qs);
    QCOMPARE(m.index(0, 0).data(THistoryModel::ImageRole).toInt(), 2);
    // The summary row stands for no single backup, so it has no ID to give.
    QVERIFY(m.BackupID(0).isEmpty());
}

QTEST_MAIN(tst_Models)
#include "tst_models.moc"
