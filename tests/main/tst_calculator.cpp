/*
 * Compares the sizes that TCalculator reports for backup tasks with what du says about the files
 * that ought to count. One small tree is built at the start and the tests afterwards just read it.
 * A test makes its tasks, attaches signal spies, calls Start and lets the event loop run until
 * Finished arrives. Start returns a generation number that the signals carry too, and the last
 * test uses it to tell a replaced calculation from the one that took its place.
 */
#include "main/Calculator.h"
#include "model/CommaText.h"
#include "model/KesCommonW.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Creates the parent folders as needed and returns false on a failed open or a short write.
bool writeFile(const QString &path, qsizetype size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(QByteArray(size, 'v')) == size;
}

// The apparent size of the files as du counts it, a file named twice counting twice; -1 when du fails.
qint64 duBytes(const QStringList &files)
{
    // Without file arguments du would measure the current directory, so an empty list is answered
    // here.
    if (files.isEmpty())
        return 0;
    QProcess du;
    du.start(u"du"_qs, QStringList {u"--apparent-size"_qs, u"-b"_qs, u"-c"_qs, u"-l"_qs, u"--"_qs} + files);
    if (!du.waitForFinished(30000) || du.exitStatus() != QProcess::NormalExit || du.exitCode() != 0)
        return -1;
    // With -c the last line is the grand total, as in "728<tab>total". Trimming removes the final
    // newline, which would otherwise leave an empty last element.
    const QList<QByteArray> lines = du.readAllStandardOutput().trimmed().split('\n');
    return lines.last().split('\t').value(0).toLongLong();
}

// The ID also serves as the name, which the "name template" row of taskSizes relies on.
TTask makeTask(const QString &id, const QStringList &sources, const QString &includes, const QString &excludes, bool subdirs)
{
    TTask t;
    t.ID = id;
    t.Name = id;
    t.Source = ToCommaText(sources);
    t.IncludeMasks = includes;
    t.ExcludeMasks = excludes;
    t.IncludeSubdirectories = subdirs;
    return t;
}

} // namespace

// The tree in m_dir is shared by all the tests, so a test that changed it would upset the sizes
// the others expect.
class TestCalculator : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void taskSizes_data();
    void taskSizes();
    void totalsOverTasks();
    void newListDropsStaleResults();

private:
    QString root() const { return m_dir.path() + u"/tree"; }
    QTemporaryDir m_dir;
};

// tree/: a.txt, b.doc, .hidden.txt, sub/c.txt, sub/d.tmp, sub/f.dat, sub/deep/e.dat, sub/deep/g.tmp,
// link-out (a link to the folder outside/, whose file must never count) and link-a.txt (a link
// to a.txt, sized as its target).
void TestCalculator::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QStringList files {u"a.txt"_qs, u"b.doc"_qs, u".hidden.txt"_qs, u"sub/c.txt"_qs, u"sub/d.tmp"_qs,
                             u"sub/f.dat"_qs, u"sub/deep/e.dat"_qs, u"sub/deep/g.tmp"_qs};
    // The sizes run 107, 207, 307 up to 807 in list order. As they all differ, counting one file
    // in place of another changes the total.
    for (qsizetype i = 0; i < files.size(); ++i)
        QVERIFY(writeFile(root() + u'/' + files.at(i), 100 * (i + 1) + 7));
    // The eight tree files add up to 3656 bytes, so following link-out would show at once as some
    // 100000 bytes too many.
    QVERIFY(writeFile(m_dir.path() + u"/outside/big.txt", 100000));
    QVERIFY(QFile::link(m_dir.path() + u"/outside", root() + u"/link-out"));
    QVERIFY(QFile::link(root() + u"/a.txt", root() + u"/link-a.txt"));
}

void TestCalculator::taskSizes_data()
{
    // "@" is the tree. sources: location items; files: what must count, measured by du (a link to
    // a file is given as its target, as the calculator counts it).
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QString>("includes");
    QTest::addColumn<QString>("excludes");
    QTest::addColumn<bool>("subdirs");
    QTest::addColumn<QStringList>("files");
    // The second a.txt stands for link-a.txt, so the top level counts as 4 files and 107 + 207 +
    // 307 + 107 = 728 bytes.
    const QStringList top {u"a.txt"_qs, u"b.doc"_qs, u".hidden.txt"_qs, u"a.txt"_qs};
    const QStringList below {u"sub/c.txt"_qs, u"sub/d.tmp"_qs, u"sub/f.dat"_qs, u"sub/deep/e.dat"_qs, u"sub/deep/g.tmp"_qs};
    const QString tree = MakeLocationItem(1, u"@"_qs);
    // Takes in both levels: 728 + 3035 = 3763 bytes in 9 files.
    QTest::newRow("subfolders on") << QStringList {tree} << QString() << QString() << true << top + below;
    QTest::newRow("subfolders off") << QStringList {tree} << QString() << QString() << false << top;
    // The link matches by its own name and is sized as a.txt, hence 107 + 307 + 107 + 407 = 928
    // bytes.
    QTest::newRow("include *.txt") << QStringList {tree} << u"*.txt"_qs << QString() << true
                                   << QStringList {u"a.txt"_qs, u".hidden.txt"_qs, u"a.txt"_qs, u"sub/c.txt"_qs};
    // The mask has no folder part and so drops both sub/d.tmp and sub/deep/g.tmp.
    QTest::newRow("exclude *.tmp everywhere") << QStringList {tree} << QString() << u"*.tmp"_qs << true
                                              << top + QStringList {u"sub/c.txt"_qs, u"sub/f.dat"_qs, u"sub/deep/e.dat"_qs};
    // This row and the next differ in reach: a folder with *.* takes sub/deep as well, while a
    // folder with *.dat leaves out sub/deep/e.dat.
    QTest::newRow("folder *.* covers subfolders") << QStringList {tree} << u"@/sub/*.*"_qs << QString() << true << below;
    QTest::newRow("folder *.dat only there") << QStringList {tree} << u"@/sub/*.dat"_qs << QString() << true
                                             << QStringList {u"sub/f.dat"_qs};
    // Items that do not exist and FTP items add nothing and do not stop the run, which must still
    // get to b.doc and its 207 bytes.
    QTest::newRow("missing, FTP and a file") << QStringList {MakeLocationItem(1, u"@/missing"_qs), MakeLocationItem(0, u"@/gone.txt"_qs),
                                                             MakeLocationItem(2, u"ftp://user@host/dir"_qs), MakeLocationItem(0, u"@/b.doc"_qs)}
                                             << QString() << QString() << true << QStringList {u"b.doc"_qs};
    QTest::newRow("only FTP") << QStringList {MakeLocationItem(2, u"ftp://host/a"_qs)} << QString() << QString() << true << QStringList {};
    // A folder item (kind 1) whose path is really a file counts as that one file, even with
    // subfolders off.
    QTest::newRow("folder item naming a file") << QStringList {MakeLocationItem(1, u"@/sub/deep/e.dat"_qs)} << QString() << QString()
                                               << false << QStringList {u"sub/deep/e.dat"_qs};
    // taskSizes names its task "sub", so the path becomes tree/sub/deep and its two files give 707
    // + 807 = 1514 bytes.
    QTest::newRow("name template") << QStringList {MakeLocationItem(3, u"@/%TASKNAME/deep"_qs)} << QString() << QString() << true
                                   << QStringList {u"sub/deep/e.dat"_qs, u"sub/deep/g.tmp"_qs};
}

// Each task alone, against du over the files that must count.
void TestCalculator::taskSizes()
{
    QFETCH(QStringList, sources);
    QFETCH(QString, includes);
    QFETCH(QString, excludes);
    QFETCH(bool, subdirs);
    QFETCH(QStringList, files);
    for (QString &s : sources)
        s.replace(u'@', root());
    for (QString &f : files)
        f = root() + u'/' + f;
    const qint64 expected = duBytes(files);
    // A du failure is -1, which keeps it apart from the rows where 0 bytes is the right answer.
    QVERIFY2(expected >= 0, "du failed");

    TCalculator calc;
    QSignalSpy sizes(&calc, &TCalculator::SizeReady);
    QSignalSpy ends(&calc, &TCalculator::Finished);
    // The spies are attached before Start so that no signal can be missed.
    const quint64 generation = calc.Start({makeTask(u"sub"_qs, sources, includes.replace(u'@', root()), excludes.replace(u'@', root()), subdirs)});
    QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 1, 20000);
    QCOMPARE(sizes.size(), 1);
    QCOMPARE(sizes.at(0).at(0).toULongLong(), generation);
    QCOMPARE(sizes.at(0).at(1).toString(), u"sub"_qs);
    // SizeReady carries generation, task ID and bytes; Finished carries generation, number of
    // files and bytes. With a single task both byte values must agree.
    QCOMPARE(sizes.at(0).at(2).toLongLong(), expected);
    QCOMPARE(ends.at(0).at(0).toULongLong(), generation);
    // A file reached twice counts twice here too, so the length of the list is the expected
    // number.
    QCOMPARE(ends.at(0).at(1).toLongLong(), qint64(files.size()));
    QCOMPARE(ends.at(0).at(2).toLongLong(), expected);
    QVERIFY(!calc.IsRunning());
}

// Several tasks: one result each in list order, totals over all of them.
void TestCalculator::totalsOverTasks()
{
    const QString tree = MakeLocationItem(1, root());
    // Task one stays at the top level: a.txt, .hidden.txt and the link, 521 bytes. Task three
    // reaches f.dat and e.dat through the tree and again through sub, giving 2 * (607 + 707) =
    // 2628 bytes.
    const std::vector<TTask> tasks {makeTask(u"one"_qs, {tree}, u"*.txt"_qs, QString(), false),
                                    makeTask(u"two"_qs, {MakeLocationItem(2, u"ftp://h/x"_qs)}, QString(), QString(), true),
                                    makeTask(u"three"_qs, {tree, MakeLocationItem(1, root() + u"/sub")}, u"*.dat"_qs, QString(), true)};
    const qint64 one = duBytes({root() + u"/a.txt", root() + u"/.hidden.txt", root() + u"/a.txt"});
    const qint64 three = duBytes({root() + u"/sub/f.dat", root() + u"/sub/deep/e.dat", root() + u"/sub/f.dat", root() + u"/sub/deep/e.dat"});
    QVERIFY2(one > 0 && three > 0, "du failed");

    TCalculator calc;
    QSignalSpy sizes(&calc, &TCalculator::SizeReady);
    QSignalSpy ends(&calc, &TCalculator::Finished);
    calc.Start(tasks);
    QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 1, 20000);
    QCOMPARE(sizes.size(), 3);
    QCOMPARE(sizes.at(0).at(1).toString(), u"one"_qs);
    QCOMPARE(sizes.at(0).at(2).toLongLong(), one);
    QCOMPARE(sizes.at(1).at(1).toString(), u"two"_qs);
    // A task with nothing to measure still gets its result, of 0 bytes, so the results stay in
    // step with the list.
    QCOMPARE(sizes.at(1).at(2).toLongLong(), qint64(0));
    QCOMPARE(sizes.at(2).at(1).toString(), u"three"_qs);
    QCOMPARE(sizes.at(2).at(2).toLongLong(), three);
    QCOMPARE(ends.at(0).at(1).toLongLong(), qint64(3 + 4));
    QCOMPARE(ends.at(0).at(2).toLongLong(), one + three);
    QCOMPARE(calc.Results().size(), size_t(3));
}

// A list change while a calculation runs: the new one replaces it and nothing of the old one
// arrives afterwards, neither sizes it had already sent nor its end. Destroying a running
// calculator stops it.
void TestCalculator::newListDropsStaleResults()
{
    std::vector<TTask> many;
    // Enough tasks over the whole tree that the calculation is still busy when its first size
    // comes in.
    for (int i = 0; i < 500; ++i)
        many.push_back(makeTask(u"old%1"_qs.arg(i), {MakeLocationItem(1, root())}, QString(), QString(), true));
    const std::vector<TTask> fresh {makeTask(u"new"_qs, {MakeLocationItem(0, root() + u"/b.doc")}, QString(), QString(), true)};
    const qint64 freshBytes = duBytes({root() + u"/b.doc"});
    QVERIFY2(freshBytes > 0, "du failed");

    auto calc = std::make_unique<TCalculator>();
    QSignalSpy sizes(calc.get(), &TCalculator::SizeReady);
    QSignalSpy ends(calc.get(), &TCalculator::Finished);
    quint64 old = 0, current = 0;
    bool wasRunning = false;
    qsizetype seenBefore = 0;
    // The list changes as the first size of the old calculation arrives: its other sizes and its
    // end are still to come, on their way or not even worked out yet.
    connect(calc.get(), &TCalculator::SizeReady, this, [&](quint64 generation) {
        // The test on current lets the restart happen once. The variable old is set when Start
        // returns, so this relies on sizes arriving later, from the event loop.
        if (generation == old && current == 0) {
            wasRunning = calc->IsRunning();
            // The spy was connected before this function and has already recorded the signal,
            // which makes the count 1.
            seenBefore = sizes.size();
            current = calc->Start(fresh);
        }
    });
    old = calc->Start(many);
    QTRY_VERIFY_WITH_TIMEOUT(current != 0, 20000);
    QVERIFY(wasRunning);
    QVERIFY(current != old);
    QCOMPARE(seenBefore, 1);
    QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 1, 20000);
    QTest::qWait(200); // room for anything stale still queued
    QCOMPARE(ends.size(), 1);
    QCOMPARE(ends.at(0).at(0).toULongLong(), current);
    QCOMPARE(ends.at(0).at(2).toLongLong(), freshBytes);
    // One size from the old calculation and one from the new; any further entry would be a stale
    // result that got through.
    QCOMPARE(sizes.size(), seenBefore + 1);
    QCOMPARE(sizes.at(1).at(0).toULongLong(), current);
    QCOMPARE(sizes.at(1).at(1).toString(), u"new"_qs);
    QCOMPARE(calc->Results().size(), size_t(1));

    // Emptied so that whatever the spies hold at the end can come from this last run alone.
    sizes.clear();
    ends.clear();
    calc->Start(many);
    calc.reset();
    // Runs the event loop for a moment, since a signal still queued would show up only then.
    QTest::qWait(100);
    QVERIFY(sizes.isEmpty());
    QVERIFY(ends.isEmpty());
}

QTEST_GUILESS_MAIN(TestCalculator)
#include "tst_calculator.moc"
