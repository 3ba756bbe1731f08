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

#include <sys/stat.h>
#include <unistd.h>

namespace vw::engine {

namespace {

// A pending feed backlog is bounded: an interface that never reads must not make the engine grow.
constexpr qsizetype MaxFeedLines = 5000;

QString oneLine(QString text)
{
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
    if (m_options.errorsOnly && level != TLogLevel::Error)
        return;
    if (!m_options.verbose && level == TLogLevel::Verbose)
        return;
    const QString line = FormatLine(level, text, QDateTime::currentDateTime());
    if (m_options.log)
        appendToFile(line);
    if (m_options.realTime) {
        m_feed.append({line, NextFeedOrder()});
        if (m_feed.size() > MaxFeedLines)
            m_feed.remove(0, m_feed.size() - MaxFeedLines);
    }
}

void TEngineLog::appendToFile(const QString &line)
{
    const QString path = LogFilePath();
    const int fd = vw::platform::OpenForAppend(path);
    if (fd < 0)
        return;
    struct stat st {};
    const bool existed = ::fstat(fd, &st) == 0 && st.st_size > 0;
    QFile f;
    if (!f.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return;
    }
    // Only the byte-order mark of a new file; every line ends in CR LF.
    QByteArray bytes = EncodeTextLines({line});
    if (existed && bytes.startsWith("\xFF\xFE"))
        bytes.remove(0, 2);
    f.write(bytes);
    f.close();
    if (!existed)
        GrantAccessToEveryone(m_programFolder, path);
}

QList<TFeedLine> TEngineLog::TakeFeed()
{
    QMutexLocker lock(&m_lock);
    QList<TFeedLine> out;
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
    m_feed = lines + m_feed;
    if (m_feed.size() > MaxFeedLines)
        m_feed.remove(0, m_feed.size() - MaxFeedLines);
}

bool TEngineLog::DeleteLog(QString *error)
{
    QMutexLocker lock(&m_lock);
    QFile f(LogFilePath());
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
