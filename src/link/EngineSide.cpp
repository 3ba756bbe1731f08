#include "link/EngineSide.h"

#include "link/SharedBlock.h"
#include "model/CommaText.h"
#include "model/bmConstants.h"

namespace {

// Length of an item once written into a comma text (a lone empty item counts its two quotes).
qsizetype encodedLength(const QString &item)
{
    return ToCommaText({item}).size();
}

// Holds a named mutex for a scope when it could be taken within the time-out.
class TimedLock
{
public:
    TimedLock(vw::platform::TNamedMutex &m, int timeoutMs) : m_mutex(m), m_locked(m.tryLock(timeoutMs)) {}
    ~TimedLock()
    {
        if (m_locked)
            m_mutex.unlock();
    }
    bool locked() const { return m_locked; }

private:
    vw::platform::TNamedMutex &m_mutex;
    bool m_locked;
};

} // namespace

// --- TEngineCommandReceiver --------------------------------------------------------------------

TEngineCommandReceiver::TEngineCommandReceiver(bool usePipes) : m_usePipes(usePipes)
{
    if (m_usePipes) {
        m_server = std::make_unique<TKesPipeServerW>(bm::CommandPipeName());
        m_server->SetOnMessage([this](const QString &text, quint8 kind) {
            QMutexLocker lock(&m_lock);
            if (kind == PipeKindTooLong)
                ++m_tooLong;
            m_received += DecodeCommandBatch(text);
        });
    } else {
        m_mutex.open(bm::CommandMappingMutexName());
    }
}

TEngineCommandReceiver::~TEngineCommandReceiver()
{
    m_server.reset();
}

int TEngineCommandReceiver::TooLongMessages() const
{
    QMutexLocker lock(&m_lock);
    return m_tooLong;
}

QList<TEngineCommand> TEngineCommandReceiver::TakeCommands(int lockTimeoutMs)
{
    if (m_usePipes) {
        QMutexLocker lock(&m_lock);
        QList<TEngineCommand> out;
        out.swap(m_received);
        return out;
    }
    // The interface creates the block; it may come and go. The block is held only while it is
    // read, so that it exists exactly while an interface runs (the engine judges so whether an
    // interface is there to answer a request).
    if (!m_block.open(bm::CommandMappingName()))
        return {};
    QString batch;
    {
        TimedLock lock(m_mutex, lockTimeoutMs);
        if (lock.locked()) {
            batch = ReadBlockText(m_block.data(), m_block.size());
            if (!batch.isEmpty())
                ClearBlockText(m_block.data(), m_block.size());
        }
    }
    m_block.close();
    return DecodeCommandBatch(batch);
}

// --- TEngineFeedWriter -------------------------------------------------------------------------

TEngineFeedWriter::TEngineFeedWriter(Feed feed, bool usePipes, std::size_t blockSize) : m_usePipes(usePipes)
{
    const bool status = feed == Feed::Status;
    if (m_usePipes) {
        m_client = std::make_unique<TKesPipeClientW>(status ? bm::StatusPipeName() : bm::LogPipeName());
        return;
    }
    if (blockSize == 0)
        blockSize = status ? StatusBlockSize : LogBlockSize;
    m_mutex.open(status ? bm::StatusMappingMutexName() : bm::LogMappingMutexName());
    // Whatever the block holds now was left by an engine that has gone.
    TimedLock lock(m_mutex, 1000);
    if (m_block.create(status ? bm::StatusMappingName() : bm::LogMappingName(), blockSize))
        ClearBlockText(m_block.data(), m_block.size());
}

TEngineFeedWriter::~TEngineFeedWriter() = default;

QString TEngineFeedWriter::ErrorString() const
{
    if (m_usePipes)
        return m_client && m_client->Connected() ? QString() : QStringLiteral("The interface is not listening");
    if (!m_mutex.isOpen())
        return m_mutex.errorString();
    return m_block.errorString();
}

bool TEngineFeedWriter::KeepAlive()
{
    if (m_usePipes)
        return m_client->CheckConnection();
    return m_block.isOpen();
}

int TEngineFeedWriter::Send(const QStringList &items, int lockTimeoutMs)
{
    if (items.isEmpty())
        return 0;
    return m_usePipes ? sendToPipe(items) : sendToBlock(items, lockTimeoutMs);
}

int TEngineFeedWriter::sendToBlock(const QStringList &items, int lockTimeoutMs)
{
    if (!m_block.isOpen())
        return 0;
    TimedLock lock(m_mutex, lockTimeoutMs);
    if (!lock.locked())
        return 0;
    const qsizetype capacity = static_cast<qsizetype>(m_block.size() / sizeof(char16_t)) - 1;
    QString text = ReadBlockText(m_block.data(), m_block.size());
    // A comma text followed by "," and another comma text reads as both lists in order, so what
    // the interface has not taken yet stays untouched in front.
    int taken = 0;
    QStringList add;
    qsizetype length = text.size();
    for (const QString &item : items) {
        const qsizetype extra = encodedLength(item) + (length > 0 ? 1 : 0);
        if (encodedLength(item) > capacity) {
            ++taken; // can never fit
            continue;
        }
        if (length + extra > capacity)
            break;
        add.append(item);
        length += extra;
        ++taken;
    }
    if (!add.isEmpty()) {
        if (!text.isEmpty())
            text += u',';
        text += ToCommaText(add);
        WriteBlockText(m_block.data(), m_block.size(), text);
    }
    return taken;
}

int TEngineFeedWriter::sendToPipe(const QStringList &items)
{
    int taken = 0;
    QStringList chunk;
    qsizetype length = 0;
    auto flush = [&]() -> bool {
        if (chunk.isEmpty())
            return true;
        if (!m_client->SendText(ToCommaText(chunk), 0))
            return false;
        taken += static_cast<int>(chunk.size());
        chunk.clear();
        length = 0;
        return true;
    };
    for (const QString &item : items) {
        const qsizetype own = encodedLength(item);
        if (own > PipeMaxTextLength) {
            // Only whole items travel: one that no message can hold is dropped.
            if (!flush())
                return taken;
            ++taken;
            continue;
        }
        const qsizetype extra = own + (chunk.isEmpty() ? 0 : 1);
        if (length + extra > PipeMaxTextLength && !flush())
            return taken;
        length += own + (chunk.isEmpty() ? 0 : 1);
        chunk.append(item);
    }
    flush();
    return taken;
}

bool TEngineFeedWriter::SendBatchText(const QString &text, int lockTimeoutMs)
{
    if (m_usePipes)
        return m_client->SendText(text, 0);
    if (!m_block.isOpen())
        return false;
    TimedLock lock(m_mutex, lockTimeoutMs);
    if (!lock.locked())
        return false;
    QString merged = ReadBlockText(m_block.data(), m_block.size());
    if (!merged.isEmpty() && !text.isEmpty())
        merged += u',';
    merged += text;
    return WriteBlockText(m_block.data(), m_block.size(), merged);
}

bool TEngineFeedWriter::AllTaken(int lockTimeoutMs)
{
    if (m_usePipes)
        return m_client->AllTaken();
    if (!m_block.isOpen())
        return true;
    TimedLock lock(m_mutex, lockTimeoutMs);
    if (!lock.locked())
        return false;
    const auto *text = static_cast<const char16_t *>(m_block.data());
    return !text || m_block.size() < sizeof(char16_t) || text[0] == 0;
}

bool TEngineFeedWriter::Clear(int lockTimeoutMs)
{
    if (m_usePipes)
        return true;
    if (!m_block.isOpen())
        return false;
    TimedLock lock(m_mutex, lockTimeoutMs);
    if (!lock.locked())
        return false;
    ClearBlockText(m_block.data(), m_block.size());
    return true;
}
