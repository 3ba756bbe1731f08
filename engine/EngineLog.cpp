/*
 * Filters messages by level, appends them to the log file and keeps a copy in memory for the
 * interface. A single lock covers the options, the file and the feed, so lines written by several
 * threads reach both in the same order. Each feed line carries a number from NextFeedOrder. A
 * reader takes the whole feed at once and can hand back what it did not deliver, which goes in
 * front of newer lines. A failure to write the file is reported through stderr and the feed
 * instead.
 */
#include "engine/EngineLog.h"

#include "engine/FeedOrder.h"
#include "model/AccessGrant.h"
#include "model/DateTimeText.h"
#include "model/TextFile.h"
#include "platform/FileSystem.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace vw::engine {

namespace {

// A pending feed backlog is bounded: an interface that never reads must not make the engine grow.
constexpr qsizetype MaxFeedLines = 5000;

QString oneLine(QString text)
{
    // One message must stay one line in the file and the feed; a CR LF pair becomes two spaces.
    for (QChar &c : text)
        if (c == u'\r' || c == u'\n')
            c = u' ';
    return text;
}

} // namespace

TEngineLog::TEngineLog(const QString &dbFolder, const QString &programFolder)
    : m_dbFolder(dbFolder), m_programFolder(programFolder)
{
}

void TEngineLog::SetOptions(const TLogOptions &options)
{
    QMutexLocker lock(&m_lock);
    m_options = options;
}

TLogOptions TEngineLog::Options() const
{
    QMutexLocker lock(&m_lock);
    return m_options;
}

QString TEngineLog::LogFilePath() const
{
    return QDir(m_dbFolder).filePath(QStringLiteral("log.txt"));
}

QString TEngineLog::FormatLine(TLogLevel level, const QString &text, const QDateTime &at)
{
    return LogLineText(level == TLogLevel::Error, at, oneLine(text));
}

void TEngineLog::Write(TLogLevel level, const QString &text)
{
    QMutexLocker lock(&m_lock);
    // errorsOnly outranks verbose: with both set, only errors pass. The file and the feed are then
    // switched separately.
    if (m_options.errorsOnly && level != TLogLevel::Error)
        return;
    if (!m_options.verbose && level == TLogLevel::Verbose)
        return;
    const QString line = FormatLine(level, text, QDateTime::currentDateTime());
    if (m_options.log)
        appendToFile(line);
    if (m_options.realTime) {
        m_feed.append({line, NextFeedOrder()});
        // The oldest lines go first: at 5001 lines one is removed from the front.
        if (m_feed.size() > MaxFeedLines)
            m_feed.remove(0, m_feed.size() - MaxFeedLines);
    }
}

// The caller must hold m_lock, because this changes m_fileFailing and m_feed without locking.
void TEngineLog::appendToFile(const QString &line)
{
    const QString path = LogFilePath();
    QString failure;
    const int fd = vw::platform::OpenForAppend(path, &failure);
    if (fd >= 0) {
        struct stat st {};
        const bool known = ::fstat(fd, &st) == 0;
        // Goes by size, so an empty file counts as new: it keeps the byte-order mark and gets its
        // access rights set below.
        const bool existed = known && st.st_size > 0;
        // Only the byte-order mark of a new file; every line ends in CR LF.
        QByteArray bytes = EncodeTextLines({line});
        if (existed && bytes.startsWith("\xFF\xFE"))
            bytes.remove(0, 2);
        qsizetype done = 0;
        int code = 0;
        // write() may take only part of the bytes, so the loop goes on from where it stopped and
        // retries after a signal. A result of 0 is treated as a full disk, since retrying could
        // loop forever.
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0) {
                done += n;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                code = n < 0 ? errno : ENOSPC;
                break;
            }
        }
        if (done < bytes.size()) {
            // A piece of a line would shift every later UTF-16 line by a byte: take it back.
            if (known && ::ftruncate(fd, st.st_size) != 0)
                code = errno;
            failure = QStringLiteral("Cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(code)));
        }
        ::close(fd);
        if (failure.isEmpty() && !existed)
            GrantAccessToEveryone(m_programFolder, path);
    }
    if (failure.isEmpty()) {
        // Cleared by each successful write, so a later failure is reported again.
        m_fileFailing = false;
        return;
    }
    // Said once until the log can be written again; the file itself cannot carry it.
    if (m_fileFailing)
        return;
    m_fileFailing = true;
    const QString report = FormatLine(TLogLevel::Error, QStringLiteral("The log cannot be written: %1").arg(failure),
                                      QDateTime::currentDateTime());
    std::fprintf(stderr, "%s\n", report.toLocal8Bit().constData());
    std::fflush(stderr);
    // Added whatever the realTime option says, since the file cannot carry this message.
    m_feed.append({report, NextFeedOrder()});
    if (m_feed.size() > MaxFeedLines)
        m_feed.remove(0, m_feed.size() - MaxFeedLines);
}

QList<TFeedLine> TEngineLog::TakeFeed()
{
    QMutexLocker lock(&m_lock);
    QList<TFeedLine> out;
    // Swapping empties the feed in one step, so the lock is held only briefly and no line is taken
    // twice.
    out.swap(m_feed);
    return out;
}

QStringList TEngineLog::TakeFeedLines()
{
    QStringList out;
    for (const TFeedLine &line : TakeFeed())
        out.append(line.text);
    return out;
}

void TEngineLog::PutBackFeed(const QList<TFeedLine> &lines)
{
    if (lines.isEmpty())
        return;
    QMutexLocker lock(&m_lock);
    // Returned lines are older than those logged since, so they go in front. The limit still cuts
    // from the front: 4000 returned and 2000 newer lines lose the 1000 oldest.
    m_feed = lines + m_feed;
    if (m_feed.size() > MaxFeedLines)
        m_feed.remove(0, m_feed.size() - MaxFeedLines);
}

bool TEngineLog::DeleteLog(QString *error)
{
    QMutexLocker lock(&m_lock);
    QFile f(LogFilePath());
    // A log that does not exist counts as deleted. The file is opened anew for each line, so
    // nothing holds on to the removed one.
    if (!f.exists() || f.remove())
        return true;
    if (error)
        *error = f.errorString();
    return false;
}

bool TEngineLog::CopyLog(const QString &target, QString *error)
{
    QByteArray bytes;
    {
        // Held only for the read, so the copy has no half-written line, and logging can go on
        // while the target is written.
        QMutexLocker lock(&m_lock);
        QFile f(LogFilePath());
        if (!f.open(QIODevice::ReadOnly)) {
            if (error)
                *error = f.errorString();
            return false;
        }
        bytes = f.readAll();
    }
    if (!WriteFileAtomic(target, bytes, error))
        return false;
    GrantAccessToEveryone(m_programFolder, target);
    return true;
}

} // namespace vw::engine
