#pragma once
#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QStringList>

namespace vw::engine {

enum class TLogLevel { Error, Info, Verbose };

struct TLogOptions
{
    bool log = true;         // write "log.txt"
    bool errorsOnly = false; // only error lines, in the file and the feed
    bool verbose = false;    // also the per-file lines
    bool realTime = true;    // send the lines to the interface's log feed
};

// A line waiting for the log feed, with NextFeedOrder() of the moment it was written.
struct TFeedLine
{
    QString text;
    quint64 order = 0;
};

// The engine's log: "log.txt" in the DB folder (the program's text-file form, appended line by
// line) and the lines waiting for the log feed. Error lines begin with "ERR". Any thread may write.
// When log.txt cannot be opened or written, that is said once on standard error and in the feed
// (again only after a write has succeeded).
class TEngineLog
{
public:
    explicit TEngineLog(const QString &dbFolder, const QString &programFolder = QString());

    void SetOptions(const TLogOptions &options);
    TLogOptions Options() const;

    void Write(TLogLevel level, const QString &text);
    void Error(const QString &text) { Write(TLogLevel::Error, text); }
    void Info(const QString &text) { Write(TLogLevel::Info, text); }
    void Verbose(const QString &text) { Write(TLogLevel::Verbose, text); }

    // The lines for the log feed, oldest first; the caller gives back what it could not send.
    QList<TFeedLine> TakeFeed();
    void PutBackFeed(const QList<TFeedLine> &lines);
    // The same lines without their order.
    QStringList TakeFeedLines();

    QString LogFilePath() const;
    // Empties the log file (deletes it). False when it exists and cannot be deleted.
    bool DeleteLog(QString *error = nullptr);
    // Writes a copy of the log file to the given path, replacing it. False when the log is missing
    // or the copy cannot be written.
    bool CopyLog(const QString &target, QString *error = nullptr);

    // The line as the log and the feed carry it: the interface's own log line form.
    static QString FormatLine(TLogLevel level, const QString &text, const QDateTime &at);

private:
    void appendToFile(const QString &line);

    QString m_dbFolder;
    QString m_programFolder;
    mutable QMutex m_lock;
    TLogOptions m_options;
    QList<TFeedLine> m_feed;
    bool m_fileFailing = false; // the last write of log.txt failed and was reported
};

} // namespace vw::engine
