#include "ui/BackgroundWork.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

using vw::ui::TBackgroundWork;
using vw::ui::TJobControl;

namespace {

// A gate a job waits at; it opens by itself after a while so that a job never hangs a test.
struct TGate
{
    std::atomic_bool open{false};
    // Waits until the gate opens, the job is cancelled (when it listens) or 10 s have passed.
    // True when it opened.
    bool Pass(const TJobControl *control = nullptr) const
    {
        QElapsedTimer t;
        t.start();
        while (!open.load() && t.elapsed() < 10000) {
            if (control && control->Cancelled())
                return false;
            QThread::msleep(2);
        }
        return open.load();
    }
};

} // namespace

class tst_BackgroundWork : public QObject
{
    Q_OBJECT
private slots:
    void deliversOnOwnerThread_data();
    void deliversOnOwnerThread();
    void postsArriveBeforeTheResult();
    void deliveryMayStartTheNextJob();
    void ownerGone_data();
    void ownerGone();
    void cancelReachesRunningJobsOnly();
    void waitsHonourTheDeadline_data();
    void waitsHonourTheDeadline();
};

void tst_BackgroundWork::deliversOnOwnerThread_data()
{
    QTest::addColumn<int>("shape");
    QTest::newRow("result") << 0;
    QTest::newRow("nothing") << 1;
    QTest::newRow("result, with control") << 2;
}

// The job runs on a thread of its own; its result comes back on the owner's thread, with
// Busy() already false, and Idle follows.
void tst_BackgroundWork::deliversOnOwnerThread()
{
    QFETCH(int, shape);
    QObject owner;
    TBackgroundWork work(&owner);
    QSignalSpy idle(&work, &TBackgroundWork::Idle);
    QThread *jobThread = nullptr;
    QThread *deliverThread = nullptr;
    int got = -1;
    bool busyInDeliver = true;
    auto deliverResult = [&](int value) {
        deliverThread = QThread::currentThread();
        busyInDeliver = work.Busy();
        got = value;
    };
    if (shape == 0)
        work.Start([&] { jobThread = QThread::currentThread(); return 42; }, deliverResult);
    else if (shape == 1)
        work.Start([&] { jobThread = QThread::currentThread(); }, [&] { deliverResult(42); });
    else
        work.Start([&](const TJobControl &c) { jobThread = QThread::currentThread(); return c.Cancelled() ? 0 : 42; },
                   deliverResult);
    QVERIFY(work.Busy());
    QTRY_COMPARE_WITH_TIMEOUT(got, 42, 10000);
    QVERIFY(jobThread && jobThread != QThread::currentThread());
    QCOMPARE(deliverThread, QThread::currentThread());
    QVERIFY(!busyInDeliver);
    QVERIFY(!work.Busy());
    QCOMPARE(idle.size(), 1);
}

void tst_BackgroundWork::postsArriveBeforeTheResult()
{
    QObject owner;
    TBackgroundWork work(&owner);
    QStringList seen;
    work.Start(
        [&seen](const TJobControl &c) {
            for (int i = 0; i < 3; ++i)
                c.Post([&seen, i] { seen << QString::number(i); });
            return QStringLiteral("end");
        },
        [&seen](const QString &text) { seen << text; });
    QTRY_COMPARE_WITH_TIMEOUT(seen, (QStringList{u"0"_qs, u"1"_qs, u"2"_qs, u"end"_qs}), 10000);
}

// A window that opens a backup and then asks for its passphrase chains two jobs this way.
void tst_BackgroundWork::deliveryMayStartTheNextJob()
{
    QObject owner;
    TBackgroundWork work(&owner);
    QSignalSpy idle(&work, &TBackgroundWork::Idle);
    QList<int> got;
    work.Start([] { return 1; }, [&](int first) {
        got << first;
        work.Start([] { return 2; }, [&](int second) { got << second; });
    });
    QTRY_COMPARE_WITH_TIMEOUT(got, (QList<int>{1, 2}), 10000);
    QCOMPARE(idle.size(), 1); // only once the second is in
}

void tst_BackgroundWork::ownerGone_data()
{
    QTest::addColumn<bool>("wait");
    QTest::addColumn<bool>("listens");
    // Wait: destroying cancels the job and returns once it has ended.
    QTest::newRow("wait, job polls the flag") << true << true;
    // Leave: destroying returns at once; the job ends later on its own, delivering nothing.
    QTest::newRow("leave, job does not poll") << false << false;
}

void tst_BackgroundWork::ownerGone()
{
    QFETCH(bool, wait);
    QFETCH(bool, listens);
    auto gate = std::make_shared<TGate>();
    auto ended = std::make_shared<std::atomic_bool>(false);
    auto sawCancel = std::make_shared<std::atomic_bool>(false);
    bool delivered = false;
    QElapsedTimer destroying;
    {
        QObject owner;
        TBackgroundWork work(&owner, wait ? TBackgroundWork::TOnClose::Wait : TBackgroundWork::TOnClose::Leave);
        work.Start(
            [gate, ended, sawCancel, listens](const TJobControl &c) {
                gate->Pass(listens ? &c : nullptr);
                *sawCancel = c.Cancelled();
                *ended = true;
            },
            [&delivered] { delivered = true; });
        destroying.start();
    }
    const qint64 destroyMs = destroying.elapsed();
    QCOMPARE(ended->load(), wait);
    QVERIFY2(destroyMs < 5000, qPrintable(QString::number(destroyMs)));
    gate->open = true;
    QTRY_VERIFY_WITH_TIMEOUT(ended->load(), 10000);
    QVERIFY(sawCancel->load()); // whichever way, the job is told
    QTest::qWait(50);
    QVERIFY(!delivered);
}

// Cancel() sets the flags of the jobs outstanding; a job started afterwards runs with a fresh
// one, as a new calculation after a cancelled one does.
void tst_BackgroundWork::cancelReachesRunningJobsOnly()
{
    QObject owner;
    TBackgroundWork work(&owner);
    TGate gate;
    std::atomic_bool firstCancelled{false}, secondCancelled{true};
    int delivered = 0;
    work.Start([&](const TJobControl &c) { gate.Pass(&c); firstCancelled = c.Cancelled(); }, [&] { ++delivered; });
    QVERIFY(!work.CancelRequested());
    work.Cancel();
    QVERIFY(work.CancelRequested());
    work.Start([&](const TJobControl &c) { secondCancelled = c.Cancelled(); }, [&] { ++delivered; });
    QVERIFY(!work.CancelRequested());
    QTRY_COMPARE_WITH_TIMEOUT(delivered, 2, 10000);
    QVERIFY(firstCancelled);
    QVERIFY(!secondCancelled);
}

void tst_BackgroundWork::waitsHonourTheDeadline_data()
{
    QTest::addColumn<bool>("withEvents");
    QTest::newRow("blocking") << false;
    QTest::newRow("event loop") << true;
}

// A job that does not listen outlasts a short deadline: the wait says so instead of hanging;
// once the job ends the same wait succeeds.
void tst_BackgroundWork::waitsHonourTheDeadline()
{
    QFETCH(bool, withEvents);
    QObject owner;
    TBackgroundWork work(&owner);
    TGate gate;
    bool delivered = false;
    work.Start([&] { gate.Pass(); }, [&] { delivered = true; });
    auto waitFor = [&](int ms) {
        return withEvents ? work.WaitWithEvents(QDeadlineTimer(ms)) : work.Wait(QDeadlineTimer(ms));
    };
    QElapsedTimer t;
    t.start();
    QVERIFY(!waitFor(100));
    QVERIFY2(t.elapsed() >= 90 && t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
    QVERIFY(!delivered);
    gate.open = true;
    QVERIFY(waitFor(10000));
    // The event loop delivers while it waits; a blocking wait leaves the result queued.
    QCOMPARE(delivered, withEvents);
    QTRY_VERIFY_WITH_TIMEOUT(delivered, 10000);
}

QTEST_GUILESS_MAIN(tst_BackgroundWork)
#include "tst_backgroundwork.moc"
