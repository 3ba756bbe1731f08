#pragma once
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

namespace vw::engine {

// Operation kinds of progress records: the code of a record that is not one of the special codes.
// The interface shows kind 0 "Copying", 1 "Compressing", 2 "Encrypting", 3 "Deleting",
// 4 "Uploading", 5 "Downloading", 6 "Verifying" and any other kind "Working"; the engine sends the
// kind whose text says what it does, and KindWorking when none does (docs/engine.md).
enum TOperationKind : int {
    KindCopying = 0,      // copying a file
    KindCompressing = 1,  // adding a file to an archive
    KindEncrypting = 2,   // encrypting a file or an archive
    KindDeleting = 3,     // removing old backups
    KindUploading = 4,    // sending a file to an FTP server
    KindVerifying = 6,    // checking what was written (the checks run inside copies and archives today)
    KindWorking = 7,      // anything else: looking through the sources, events, waiting
};

// One status record waiting to be handed to the interface.
struct TQueuedRecord
{
    QString encoded;
    bool progress = false;
    int code = 0;
    quint64 order = 0; // NextFeedOrder() when it was made
};

// The engine's status records waiting for the next batch. A progress record replaces a progress
// record right before it, so a batch carries the latest progress of each moment between other
// records. Records the interface has not taken yet go back in front; when too many wait, old
// progress records are dropped, never the other records (starts, ends, requests).
class TStatusQueue
{
public:
    void Add(const QString &task, const QString &text, int code, int partial, int total);
    QList<TQueuedRecord> Take();
    // Puts records that were taken but not delivered back in front of the waiting ones.
    void PutBack(const QList<TQueuedRecord> &records);
    bool IsEmpty() const;
    qsizetype Size() const;

    static bool IsProgressCode(int code);
    // How many records may wait before old progress records are dropped.
    static constexpr qsizetype MaxQueued = 200;

private:
    void compact();

    mutable QMutex m_lock;
    QList<TQueuedRecord> m_items;
};

} // namespace vw::engine
