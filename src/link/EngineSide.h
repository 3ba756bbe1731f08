#pragma once
#include "link/EngineCommands.h"
#include "link/KesPipesW.h"
#include "platform/NamedMutex.h"
#include "platform/SharedMemory.h"

#include <QList>
#include <QMutex>
#include <QStringList>

#include <cstddef>
#include <memory>

// The engine's ends of the three channels, for the engine program and for tests that play it.

// Sizes of the blocks the engine creates for its feeds (the interface reads any size).
inline constexpr std::size_t StatusBlockSize = 20000;
// The interface takes the log block once a second: room for a busy second of verbose lines, so
// that a backlog (and with it a run's end, which waits for the run's lines) clears quickly.
inline constexpr std::size_t LogBlockSize = std::size_t(1) << 20;

// The command channel, engine end: the server of the command pipe, or the reader of the slave
// block that the interface creates.
class TEngineCommandReceiver
{
public:
    explicit TEngineCommandReceiver(bool usePipes);
    ~TEngineCommandReceiver();
    TEngineCommandReceiver(const TEngineCommandReceiver &) = delete;
    TEngineCommandReceiver &operator=(const TEngineCommandReceiver &) = delete;

    // The commands received since the last call, oldest first. Shared-memory form: takes the
    // batch from the slave block under its mutex (waiting at most lockTimeoutMs for it) and
    // leaves the empty string; nothing while the interface has not created the block.
    QList<TEngineCommand> TakeCommands(int lockTimeoutMs = 1000);
    // Pipe messages of kind 255 seen so far: batches the interface could not fit in one message.
    int TooLongMessages() const;
    bool UsesPipes() const { return m_usePipes; }
    TKesPipeServerW *Server() const { return m_server.get(); }

private:
    bool m_usePipes;
    vw::platform::TNamedMutex m_mutex;
    vw::platform::TSharedMemory m_block;
    std::unique_ptr<TKesPipeServerW> m_server;
    mutable QMutex m_lock;
    QList<TEngineCommand> m_received;
    int m_tooLong = 0;
};

// The status feed or the log feed, engine end: the creator of the feed's block (which tells the
// interface that the engine runs for as long as this object lives), or a client of the feed's pipe.
class TEngineFeedWriter
{
public:
    enum class Feed { Status, Log };

    TEngineFeedWriter(Feed feed, bool usePipes, std::size_t blockSize = 0);
    ~TEngineFeedWriter();
    TEngineFeedWriter(const TEngineFeedWriter &) = delete;
    TEngineFeedWriter &operator=(const TEngineFeedWriter &) = delete;

    // Hands items (encoded status records, or log lines) to the interface as one batch: appended
    // behind what the interface has not taken yet from the block, or sent in as many pipe
    // messages as needed to stay within one message each. Returns how many items, from the
    // front, were taken; the caller keeps the rest (no room left, or no interface listening) for
    // a later call. An item too long ever to fit is dropped and counted as taken.
    int Send(const QStringList &items, int lockTimeoutMs = 1000);
    // Puts one batch text through exactly as given (tests and diagnostics). False when it could
    // not be delivered.
    bool SendBatchText(const QString &text, int lockTimeoutMs = 1000);
    // Shared-memory form: empties the block, so that what an interface left untaken never reaches
    // the next one. True when the block is empty afterwards (always true in the pipe form).
    bool Clear(int lockTimeoutMs = 1000);
    // Pipe form: notices an interface that has gone and connects again, so that a new interface
    // sees the engine as present. Call it about once a second. True while connected (always
    // true in the shared-memory form while the block exists).
    bool KeepAlive();

    // True when the interface has taken everything handed to it: the block is empty, or the
    // reader has read every message (not yet that it has handled it). True without a block or
    // a connection; false when the block's mutex cannot be had within lockTimeoutMs.
    bool AllTaken(int lockTimeoutMs = 200);

    bool UsesPipes() const { return m_usePipes; }
    bool BlockOpen() const { return m_block.isOpen(); }
    QString ErrorString() const;

private:
    int sendToBlock(const QStringList &items, int lockTimeoutMs);
    int sendToPipe(const QStringList &items);

    bool m_usePipes;
    vw::platform::TNamedMutex m_mutex;
    vw::platform::TSharedMemory m_block;
    std::unique_ptr<TKesPipeClientW> m_client;
};
