#pragma once
#include <QElapsedTimer>
#include <QMutex>
#include <QThread>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class TEngineFeedWriter;

namespace vw::engine {

class TEngineLog;
class TStatusQueue;
struct TQueuedRecord;

// Hands the engine's status records and log lines to the interface once a second, each feed as
// one batch, and keeps track of whether an interface is there. Status records that a present
// interface has not taken yet (its reader is busy) wait for the next second; records made while no
// interface is there are dropped, so that a later interface never sees old starts or requests.
// The two feeds are read by two readers of their own, so their order is kept by waiting: the
// lines made after the start of a run go only once the interface has taken the start (it clears
// its log page when a backup begins), and an end goes only once the lines made before it were
// taken.
class TFeedPump : public QThread
{
public:
    enum class Delivery { Sent, NoInterface, Busy, Cancelled };

    TFeedPump(bool usePipes, TStatusQueue &status, TEngineLog &log);
    ~TFeedPump() override;

    // Sends what is waiting now, then the request record, and waits until the interface has taken
    // it; gives up when no interface is there (or it goes) or when cancelled() turns true.
    Delivery SendRequest(const QString &encodedRecord, const std::function<bool()> &cancelled);
    // The longest encoded record the feed can carry.
    qsizetype MaxRecordLength() const;
    // Sends what is waiting at once, in order (used when ending).
    void Flush();
    void RequestStop() { m_stop = true; }

    bool InterfacePresent() const { return m_interfacePresent; }
    // How many times an interface that was there has gone; a request handed to an interface is
    // lost when this changes before its answer comes.
    quint64 InterfacesLost() const { return m_lost; }
    bool UsesPipes() const { return m_usePipes; }
    QString ErrorString() const;

protected:
    void run() override;

private:
    // True when nothing was left waiting.
    bool pumpOnce();
    // Sends what waits, in order, with the writer lock held; what cannot go yet goes back to
    // the queues. True when nothing is left.
    bool pumpLocked();
    bool checkInterface();
    void updatePresence();
    // Sends the records (oldest first): Sent when all were taken; Busy when the interface is
    // there but took only the first `taken`; NoInterface when nobody took them (they are dropped
    // and count as taken).
    Delivery deliver(const QList<TQueuedRecord> &records, int &taken);
    // Waits a little for the interface to take everything sent on the writer's feed, when
    // `pending` says something sent there must be taken first; clears `pending` when it was.
    bool waitTaken(TEngineFeedWriter &writer, bool &pending);

    bool m_usePipes;
    TStatusQueue &m_status;
    TEngineLog &m_log;
    mutable QMutex m_writerLock;
    std::unique_ptr<TEngineFeedWriter> m_statusWriter;
    std::unique_ptr<TEngineFeedWriter> m_logWriter;
    bool m_inRun = false;        // the interface was sent a start or progress and no end since
    bool m_startUntaken = false; // the start of a run went out and the interface has not taken it
    bool m_linesUntaken = false; // log lines went out that the interface has not taken yet
    QElapsedTimer m_linesSent;   // since the last lines went out
    std::atomic_bool m_stop{false};
    std::atomic_bool m_interfacePresent{false};
    std::atomic<quint64> m_lost{0};
};

} // namespace vw::engine
