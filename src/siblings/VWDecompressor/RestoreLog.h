#pragma once
#include "RestorePlan.h"
#include "RestoreSource.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class QThreadPool;

// One line of the decompressor's log: an error ("ERR") or a plain line.
struct TLogLine
{
    bool error = false;
    QString text;
};

// The decompressor's log: "VWDecompressor USER.log" in the DB folder of the program folder,
// where the engine keeps its log; one file per user, since the folder is shared. Each line is
// dated as the program's other logs are ("ERR" or three spaces, date and time, text; UTF-8, one
// line per text, control characters escaped). The file is private (0600) whatever the umask,
// is never opened through a link and is refused when another account owns it. Past SizeCap it
// is renamed to "... .log.old" (replacing the older one) and begun again.
class TRestoreLog
{
public:
    static constexpr qint64 SizeCap = qint64(4) << 20;

    static QString DefaultPath();
    explicit TRestoreLog(QString path = DefaultPath());
    ~TRestoreLog();
    TRestoreLog(const TRestoreLog &) = delete;
    TRestoreLog &operator=(const TRestoreLog &) = delete;

    QString Path() const { return m_path; }
    // Appends the lines now, on the calling thread; false with *error when the file cannot be
    // written.
    bool Append(const QList<TLogLine> &lines, QString *error = nullptr) const;
    // Append for a window's worker: a file that cannot be written is said once on the error output.
    void Write(const QList<TLogLine> &lines) const;
    // Appends the lines on a thread of the log's own, in the order posted (for window threads);
    // the destructor waits until every posted line is written.
    void Post(QList<TLogLine> lines);

private:
    QString m_path;
    std::unique_ptr<QThreadPool> m_pool;
    mutable std::atomic_bool m_warned{false};
};

// The lines a restore of a history backup ends with: what is missing, skipped and failed, then
// the count ("N files restored (M already there), K skipped, F failed"), an error when not all
// is in place.
QList<TLogLine> SummaryLogLines(const TRestoreSummary &summary, const QStringList &missing);
// The same for a whole backup extracted into `target`.
QList<TLogLine> OutcomeLogLines(const TRestoreSource::Outcome &outcome, const QString &target);
