#include "engine/FeedPump.h"

#include "engine/EngineLog.h"
#include "engine/StatusQueue.h"
#include "link/EngineSide.h"
#include "model/bmConstants.h"
#include "platform/SharedMemory.h"

#include <QDeadlineTimer>

namespace vw::engine {

TFeedPump::TFeedPump(bool usePipes, TStatusQueue &status, TEngineLog &log)
    : m_usePipes(usePipes), m_status(status), m_log(log)
{
    m_statusWriter = std::make_unique<TEngineFeedWriter>(TEngineFeedWriter::Feed::Status, usePipes);
    m_logWriter = std::make_unique<TEngineFeedWriter>(TEngineFeedWriter::Feed::Log, usePipes);
    m_interfacePresent = checkInterface();
}


TFeedPump::~TFeedPump()
{
    RequestStop();
    wait();
}

QString TFeedPump::ErrorString() const
{
    QMutexLocker lock(&m_writerLock);
    if (m_usePipes)
        return QString();
    const QString s = m_statusWriter->ErrorString();
    return s.isEmpty() ? m_logWriter->ErrorString() : s;
}

bool TFeedPump::checkInterface()
{
    bool present;
    if (m_usePipes) {
        // An empty batch, which the interface ignores, fails on a connection whose interface has
        // gone even when a new interface is already listening; a busy interface keeps it.
        const bool sent = m_statusWriter->SendBatchText(QString());
        const bool broken = !sent && !m_statusWriter->ErrorString().isEmpty();
        if (broken && m_interfacePresent)
            ++m_lost;
        present = m_statusWriter->KeepAlive();
        m_logWriter->KeepAlive();
    } else {
        // The interface holds the command block while it runs.
        present = vw::platform::TSharedMemory::exists(bm::CommandMappingName());
        if (!present && m_interfacePresent)
            ++m_lost;
    }
    return present;
}

void TFeedPump::pumpOnce()
{
    QMutexLocker lock(&m_writerLock);
    m_interfacePresent = checkInterface();
    // Log lines first: the lines of a backup reach the interface no later than its end record
    // whenever both travel in the same second.
    QStringList lines = m_log.TakeFeedLines();
    if (!lines.isEmpty()) {
        const int taken = m_logWriter->Send(lines);
        // Lines wait in the shared block's form for an interface to come; a pipe without a
        // listener loses them (they are in the log file).
        if (!m_usePipes && taken < lines.size())
            m_log.PutBackFeedLines(lines.mid(taken));
    }
    const QStringList records = m_status.Take();
    if (!records.isEmpty())
        m_statusWriter->Send(records); // what the interface does not take is dropped
}

bool TFeedPump::SendNow(const QString &encodedRecord)
{
    QMutexLocker lock(&m_writerLock);
    m_interfacePresent = checkInterface();
    QStringList records = m_status.Take();
    records.append(encodedRecord);
    return m_statusWriter->Send(records) == records.size();
}

void TFeedPump::Flush()
{
    pumpOnce();
}

void TFeedPump::run()
{
    while (!m_stop) {
        pumpOnce();
        QDeadlineTimer next(1000);
        while (!m_stop && !next.hasExpired())
            msleep(50);
    }
}

} // namespace vw::engine
