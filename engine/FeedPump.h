#pragma once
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
    // Sends what is waiting at once (used when ending).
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
    void pumpOnce();
    bool checkInterface();
    void updatePresence();
    // Sends the records (oldest first): Sent when all were taken; Busy when the interface is
    // there but took only some (the rest went back to the queue, a request last excepted);
    // NoInterface when nobody took them (they are dropped).
    Delivery deliver(QList<TQueuedRecord> records, bool lastIsRequest);

    bool m_usePipes;
    TStatusQueue &m_status;
    TEngineLog &m_log;
    mutable QMutex m_writerLock;
    std::unique_ptr<TEngineFeedWriter> m_statusWriter;
    std::unique_ptr<TEngineFeedWriter> m_logWriter;
    std::atomic_bool m_stop{false};
    std::atomic_bool m_interfacePresent{false};
    std::atomic<quint64> m_lost{0};
};

} // namespace vw::engine
