#pragma once
#include <QMutex>
#include <QString>
#include <QStringList>

namespace vw::engine {

// Operation kinds of progress records: the code of a record that is not one of the special codes.
enum TOperationKind : int {
    KindCopying = 0,      // copying a file
    KindCompressing = 1,  // adding a file to an archive
    KindScanning = 2,     // looking through the sources
    KindDeleting = 3,     // removing old backups
    KindEvents = 4,       // running the events before or after a backup
    KindVerifying = 5,    // checking what was written
    KindWaiting = 6,      // waiting (pause, a program, the interface)
};

// The engine's status records waiting for the next batch. A progress record replaces a progress
// record still waiting at the end of the queue, so a batch carries the latest progress of each
// moment between other records; other records are kept in order.
class TStatusQueue
{
public:
    void Add(const QString &task, const QString &text, int code, int partial, int total);
    QStringList Take();
    bool IsEmpty() const;

    static bool IsProgressCode(int code);

private:
    mutable QMutex m_lock;
    QStringList m_items;
    bool m_lastIsProgress = false;
};

} // namespace vw::engine
