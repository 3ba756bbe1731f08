#pragma once
#include "model/Task.h"
#include "ui/BackgroundWork.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <vector>

class TTaskList;

// One task's size: the bytes of the files its sources name.
struct TSizeResult
{
    QString id;
    qint64 bytes = 0;
};

// Works out, on a thread of its own at the lowest priority, how many bytes the files of each
// task's sources hold, over a copy of the tasks taken when the calculation starts. FTP sources
// count nothing, other texts are expanded as name templates first, links to folders are never
// entered and missing sources count nothing.
//
// Results reach the owner's thread as signals, each with the generation of its calculation.
// Starting again stops the calculation that runs, and nothing of it is delivered any more (not
// even what it had already sent); destroying the calculator stops and waits for its threads.
class TCalculator : public QObject
{
    Q_OBJECT
public:
    explicit TCalculator(QObject *parent = nullptr);
    ~TCalculator() override;
    TCalculator(const TCalculator &) = delete;
    TCalculator &operator=(const TCalculator &) = delete;

    // Copies the tasks of the list under its lock and starts on them. Returns the generation.
    quint64 Start(const TTaskList &list);
    quint64 Start(std::vector<TTask> snapshot);
    // Stops the running calculation; nothing more of it is delivered.
    void Cancel();

    // The generation of the latest calculation started (0 before the first).
    quint64 Generation() const { return m_generation; }
    // The latest calculation has not delivered its end yet.
    bool IsRunning() const { return m_running; }
    // The sizes delivered so far by the latest calculation, in task order.
    const std::vector<TSizeResult> &Results() const { return m_results; }

    // The bytes of one task's sources; a set cancel flag ends it early.
    static qint64 SizeOfTask(const TTask &task, qint64 *files = nullptr, const std::atomic_bool *cancel = nullptr);

signals:
    // One task is done. Its row shows the size, and so do its properties.
    void SizeReady(quint64 generation, const QString &taskId, qint64 bytes);
    // Every task is done: the number of files counted over all tasks and their bytes.
    void Finished(quint64 generation, qint64 totalFiles, qint64 totalBytes);

private:
    void deliverSize(quint64 generation, const QString &id, qint64 bytes);
    void deliverEnd(quint64 generation, qint64 files, qint64 bytes);

    quint64 m_generation = 0;
    bool m_running = false;
    std::vector<TSizeResult> m_results;
    vw::ui::TBackgroundWork m_work{this};
};
