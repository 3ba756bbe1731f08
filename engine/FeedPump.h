#pragma once
#include <QMutex>
#include <QThread>
#include <QStringList>

#include <atomic>
#include <memory>

class TEngineFeedWriter;

namespace vw::engine {

class TEngineLog;
class TStatusQueue;

// Hands the engine's status records and log lines to the interface once a second, each feed as
// one batch, and keeps track of whether an interface is there.
class TFeedPump : public QThread
{
public:
    TFeedPump(bool usePipes, TStatusQueue &status, TEngineLog &log);
    ~TFeedPump() override;

    // Sends what is waiting now, then the record, as one batch; true when the interface took
    // the record.
    bool SendNow(const QString &encodedRecord);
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
