/*
 * Brings log lines to the owner by one of two routes that meet in writeLines: pipe messages come
 * in through the server's callback, while block text is polled by run() under a named mutex.
 * writeLines holds its caller until the owner has taken the batch or a stop cancels the call. In
 * pipe mode run() just sleeps until it is stopped.
 */
#include "link/LogReader.h"

#include "link/FeedArrival.h"
#include "link/SharedBlock.h"
#include "model/CommaText.h"
#include "model/bmConstants.h"
#include "platform/SharedMemory.h"

using vw::platform::TSharedMemory;

TLogReader::TLogReader(IEngineOwner *owner, bool usePipes, QObject *parent)
    : TLinkThread(parent), m_owner(owner), m_usePipes(usePipes), m_problems(owner)
{
    if (m_usePipes) {
        m_server = std::make_unique<TKesPipeServerW>(bm::LogPipeName());
        m_server->SetOnMessage(
            [this](const QString &text, quint8) { writeLines(FromCommaText(text), m_server->MessageArrival()); });
        m_server->SetOnProblem(
            [this](const QString &reason) { m_problems.Report(QStringLiteral("The engine's log cannot be received: %1").arg(reason)); });
    } else if (!m_mutex.open(bm::LogMappingMutexName())) {
        m_problems.Report(QStringLiteral("The engine's log cannot be read: %1").arg(m_mutex.errorString()));
    }
}

TLogReader::~TLogReader()
{
    // The stop has to happen here, while OnStopRequested still resolves to this class: it cancels
    // m_call and so frees a pipe callback waiting in writeLines before the server is destroyed.
    StopAndWait();
    m_server.reset();
}

bool TLogReader::IsErrorLine(const QString &line)
{
    return line.startsWith(QLatin1String("ERR"), Qt::CaseSensitive);
}

void TLogReader::writeLines(const QStringList &lines, quint64 arrival)
{
    if (lines.isEmpty())
        return;
    IEngineOwner *owner = m_owner;
    // Captured by value because a cancelled Run can return while the owner is still going through
    // the lines.
    m_call.Run([owner, lines, arrival] {
        for (const QString &line : lines)
            owner->WriteLogLineAt(line, IsErrorLine(line), arrival);
    });
}

void TLogReader::run()
{
    const QString mapping = bm::LogMappingName();
    while (!StopRequested()) {
        if (!m_usePipes && m_mutex.isOpen()) {
            bool locked = true;
            // One-second tries let a stop be noticed while another holder keeps the mutex. locked
            // turns false only when the lock was never obtained, which skips the unlock below.
            while (!m_mutex.tryLock(LinkCycleMs)) {
                if (StopRequested()) {
                    locked = false;
                    break;
                }
            }
            if (!locked)
                break;
            QString batch;
            quint64 arrival = 0;
            {
                TSharedMemory block;
                if (block.open(mapping)) {
                    batch = ReadBlockText(block.data(), block.size());
                    if (!batch.isEmpty()) {
                        arrival = TakeFeedArrival();
                        // Still under the mutex, so a writer that takes the same mutex cannot add
                        // text between the read and the clear.
                        ClearBlockText(block.data(), block.size());
                    }
                } else if (block.refused()) {
                    m_problems.Report(QStringLiteral("The engine's log cannot be read: %1").arg(block.errorString()));
                }
            }
            m_mutex.unlock();
            // The engine may add lines while the owner writes these.
            writeLines(FromCommaText(batch), arrival);
        }
        if (!SleepSlice(LinkCycleMs))
            break;
    }
}
