#include "engine/FeedPump.h"

#include "engine/EngineLog.h"
#include "engine/StatusQueue.h"
#include "link/EngineSide.h"
#include "link/KesPipesW.h"
#include "link/StatusFeed.h"
#include "model/bmConstants.h"
#include "platform/SharedMemory.h"

#include <QDeadlineTimer>

namespace vw::engine {

namespace {

// Log lines an interface has not read after this long are not waited for.
constexpr qint64 LogUnreadMs = 10000;

} // namespace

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
    // Nothing sent to an interface that went needs to be waited for, and one that comes has
    // seen no start.
    m_startUntaken = false;
    m_linesUntaken = false;
    m_inRun = false;
    // An interface that comes gets nothing that was made before it came. Shared memory: the
    // block it reads starts empty, and what an interface left in it when it went is removed.
    if (present)
        m_status.Take();
    if (!m_usePipes)
        m_statusWriter->Clear();
}

TFeedPump::Delivery TFeedPump::deliver(const QList<TQueuedRecord> &records, int &taken)
{
    taken = static_cast<int>(records.size());
    if (records.isEmpty())
        return Delivery::Sent;
    if (!m_interfacePresent)
        return Delivery::NoInterface; // nobody to tell: dropped
    QStringList texts;
    texts.reserve(records.size());
    for (const TQueuedRecord &r : records)
        texts.append(r.encoded);
    const int sent = m_statusWriter->Send(texts);
    if (sent >= records.size())
        return Delivery::Sent;
    // The interface is there but busy: the rest waits.
    const bool connected = m_usePipes ? m_statusWriter->ErrorString().isEmpty() : m_statusWriter->BlockOpen();
    if (connected) {
        taken = sent;
        return Delivery::Busy;
    }
    return Delivery::NoInterface;
}

bool TFeedPump::waitTaken(TEngineFeedWriter &writer, bool &pending)
{
    // The interface's readers look once a second.
    constexpr int WaitMs = 1500;
    if (!pending)
        return true;
    QDeadlineTimer deadline(WaitMs);
    for (;;) {
        if (!m_interfacePresent || writer.AllTaken()) {
            pending = false;
            return true;
        }
        if (m_stop || deadline.hasExpired())
            return false;
        msleep(20);
    }
}

bool TFeedPump::pumpLocked()
{
    QList<TQueuedRecord> records = m_status.Take();
    if (!m_interfacePresent)
        records.clear(); // nobody to tell: dropped
    const QList<TFeedLine> lines = m_log.TakeFeed();
    // Sent so far: records [0, r) and lines [0, l); waiting to go in one batch: [r, rEnd), [l, lEnd).
    qsizetype r = 0, rEnd = 0, l = 0, lEnd = 0;
    // Whether records [from, to) begin a run for the interface (its first start or progress
    // after an end): only that one clears its Log page.
    auto beginsRun = [&](qsizetype from, qsizetype to, bool &inRun) {
        bool begins = false;
        for (qsizetype i = from; i < to; ++i) {
            if (records[i].code == StatusBackupEnded) {
                inRun = false;
            } else if (records[i].code == StatusBackupRunning || records[i].progress) {
                begins = begins || !inRun;
                inRun = true;
            }
        }
        return begins;
    };
    auto startWaiting = [&] {
        bool inRun = m_inRun;
        return beginsRun(r, rEnd, inRun);
    };
    auto sendRecords = [&]() -> bool {
        if (rEnd == r)
            return true;
        int taken = 0;
        const Delivery d = deliver(records.mid(r, rEnd - r), taken);
        if (d != Delivery::NoInterface && beginsRun(r, r + taken, m_inRun))
            m_startUntaken = true;
        r += taken;
        return r == rEnd;
    };
    auto sendLines = [&]() -> bool {
        if (lEnd == l)
            return true;
        // Lines after a start must not reach the interface before it.
        if (!waitTaken(*m_statusWriter, m_startUntaken))
            return false;
        QStringList texts;
        for (qsizetype i = l; i < lEnd; ++i)
            texts.append(lines[i].text);
        const int taken = m_logWriter->Send(texts);
        if (taken > 0 && m_interfacePresent) {
            m_linesUntaken = true;
            m_linesSent.start();
        }
        // Lines wait in the shared block's form for an interface to come; a pipe without a
        // listener loses them (they are in the log file).
        l = m_usePipes ? lEnd : l + taken;
        return l == lEnd;
    };

    bool held = false;
    while (!held && (rEnd < records.size() || lEnd < lines.size())) {
        const bool lineNext = lEnd < lines.size() && (rEnd == records.size() || lines[lEnd].order < records[rEnd].order);
        if (lineNext) {
            // The lines before a start go first, then the start, then the lines after it.
            if (startWaiting())
                held = !sendLines() || !sendRecords();
            if (!held)
                ++lEnd;
            continue;
        }
        if (records[rEnd].code == StatusBackupEnded) {
            // The lines of a backup are taken before its end; an interface that does not read
            // its log at all still learns of the end.
            if (m_linesUntaken && m_linesSent.isValid() && m_linesSent.hasExpired(LogUnreadMs))
                m_linesUntaken = false;
            held = !sendLines() || !waitTaken(*m_logWriter, m_linesUntaken);
        }
        if (!held)
            ++rEnd;
    }
    if (!held)
        held = !sendLines() || !sendRecords();
    if (l < lines.size())
        m_log.PutBackFeed(lines.mid(l));
    if (r < records.size())
        m_status.PutBack(records.mid(r));
    return !held;
}

bool TFeedPump::pumpOnce()
{
    QMutexLocker lock(&m_writerLock);
    updatePresence();
    return pumpLocked();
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
            // What was made before the request goes first.
            if (pumpLocked()) {
                int taken = 0;
                const Delivery d = deliver({TQueuedRecord{encodedRecord, false, StatusRunRequest, 0}}, taken);
                if (d != Delivery::Busy)
                    return d;
            }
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
    // What waits for the interface to take what came before it gets a few seconds.
    QDeadlineTimer deadline(5000);
    while (!pumpOnce() && !m_stop && !deadline.hasExpired())
        msleep(50);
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
