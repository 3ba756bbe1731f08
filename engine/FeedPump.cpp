#include "engine/FeedPump.h"

#include "engine/EngineLog.h"
#include "engine/StatusQueue.h"
#include "link/EngineSide.h"
#include "link/KesPipesW.h"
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

void TFeedPump::updatePresence()
{
    const bool was = m_interfacePresent;
    const bool present = checkInterface();
    m_interfacePresent = present;
    if (present == was)
        return;
    // An interface that comes gets nothing that was made before it came. Shared memory: the
    // block it reads starts empty, and what an interface left in it when it went is removed.
    if (present)
        m_status.Take();
    if (!m_usePipes)
        m_statusWriter->Clear();
}

TFeedPump::Delivery TFeedPump::deliver(QList<TQueuedRecord> records, bool lastIsRequest)
{
    if (records.isEmpty())
        return Delivery::Sent;
    if (!m_interfacePresent)
        return Delivery::NoInterface; // nobody to tell: dropped
    QStringList texts;
    texts.reserve(records.size());
    for (const TQueuedRecord &r : records)
        texts.append(r.encoded);
    const int taken = m_statusWriter->Send(texts);
    if (taken >= records.size())
        return Delivery::Sent;
    // The interface is there but busy: the rest waits. A request that was not taken goes back to
    // its sender, which tries again.
    const bool connected = m_usePipes ? m_statusWriter->ErrorString().isEmpty() : m_statusWriter->BlockOpen();
    if (connected) {
        QList<TQueuedRecord> rest = records.mid(taken);
        if (lastIsRequest)
            rest.removeLast();
        m_status.PutBack(rest);
        return Delivery::Busy;
    }
    return Delivery::NoInterface;
}

void TFeedPump::pumpOnce()
{
    QMutexLocker lock(&m_writerLock);
    updatePresence();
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
    deliver(m_status.Take(), false);
}

qsizetype TFeedPump::MaxRecordLength() const
{
    if (m_usePipes)
        return PipeMaxTextLength;
    return qsizetype(StatusBlockSize / sizeof(char16_t)) - 1;
}

TFeedPump::Delivery TFeedPump::SendRequest(const QString &encodedRecord, const std::function<bool()> &cancelled)
{
    for (;;) {
        {
            QMutexLocker lock(&m_writerLock);
            updatePresence();
            if (!m_interfacePresent)
                return Delivery::NoInterface;
            QList<TQueuedRecord> records = m_status.Take();
            records.append({encodedRecord, false});
            const Delivery d = deliver(records, true);
            if (d != Delivery::Busy)
                return d;
        }
        QDeadlineTimer next(1000);
        while (!next.hasExpired()) {
            if (m_stop || (cancelled && cancelled()))
                return Delivery::Cancelled;
            msleep(50);
        }
    }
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
