#include "main/Calculator.h"
#include "model/CommaText.h"
#include "model/KesCommonW.h"
#include "platform/Processes.h"

#include <QMetaObject>
#include <QMutexLocker>

TCalculator::TCalculator(QObject *parent) : QObject(parent) {}

TCalculator::~TCalculator()
{
    // Queued deliveries die with this object; the threads must be gone before it is.
    m_work.Cancel();
    m_work.Wait();
}

qint64 TCalculator::SizeOfTask(const TTask &task, qint64 *files, const std::atomic_bool *cancel)
{
    qint64 bytes = 0, count = 0;
    for (const QString &item : FromCommaText(task.Source)) {
        // A cancel leaves a partial sum, which is still returned; the caller has to test the flag
        // before using it.
        if (cancel && cancel->load(std::memory_order_relaxed))
            break;
        int kind = 1;
        QString text;
        ParseLocationItem(item, kind, text);
        if (kind == 2)
            continue;
        if (kind == 3)
            text = ExpandTemplates(text, task.Name);
        const TPathSize size = SizeOfPath(text, task.IncludeMasks, task.ExcludeMasks, task.IncludeSubdirectories, cancel);
        count += size.count;
        bytes += size.bytes;
    }
    if (files)
        *files = count;
    return bytes;
}

quint64 TCalculator::Start(const TTaskList &list)
{
    std::vector<TTask> snapshot;
    {
        // Held only while copying, so the slow measuring never blocks users of the list.
        QMutexLocker lock(&list.ListLock());
        const int n = list.TaskCount();
        snapshot.reserve(size_t(n));
        for (int i = 0; i < n; ++i)
            snapshot.push_back(*list.TaskAt(i));
    }
    return Start(std::move(snapshot));
}

quint64 TCalculator::Start(std::vector<TTask> snapshot)
{
    Cancel();
    const quint64 generation = ++m_generation;
    m_running = true;
    m_results.clear();
    m_results.reserve(snapshot.size());
    m_work.Start([this, generation, tasks = std::move(snapshot)](const vw::ui::TJobControl &job) {
        vw::platform::LowerThreadPriority();
        const std::atomic_bool *cancel = job.CancelFlag();
        qint64 totalFiles = 0, totalBytes = 0;
        for (const TTask &task : tasks) {
            qint64 files = 0;
            const qint64 bytes = SizeOfTask(task, &files, cancel);
            if (cancel->load())
                break;
            totalFiles += files;
            totalBytes += bytes;
            QMetaObject::invokeMethod(
                this, [this, generation, id = task.ID, bytes] { deliverSize(generation, id, bytes); }, Qt::QueuedConnection);
        }
        if (!cancel->load())
            QMetaObject::invokeMethod(
                this, [this, generation, totalFiles, totalBytes] { deliverEnd(generation, totalFiles, totalBytes); },
                Qt::QueuedConnection);
    });
    return generation;
}

void TCalculator::Cancel()
{
    m_work.Cancel();
    m_running = false;
    // Anything of the stopped calculation still on its way is dropped by its generation.
    ++m_generation;
}

void TCalculator::deliverSize(quint64 generation, const QString &id, qint64 bytes)
{
    if (generation != m_generation)
        return;
    m_results.push_back({id, bytes});
    emit SizeReady(generation, id, bytes);
}

void TCalculator::deliverEnd(quint64 generation, qint64 files, qint64 bytes)
{
    if (generation != m_generation)
        return;
    m_running = false;
    emit Finished(generation, files, bytes);
}
