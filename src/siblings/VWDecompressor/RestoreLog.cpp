/*
 * Writes the restore log, a text file that several processes may append to at once. Append does
 * the work under a file lock and moves a full log aside. Write calls it and turns a failure into a
 * warning, so a log that cannot be written does not stop a restore. Post queues the same for
 * callers that must not wait. The two functions at the end turn results into lines, details first
 * and the totals after them.
 */
#include "RestoreLog.h"
#include "ZipLayout.h"

#include "model/DateTimeText.h"
#include "model/GlobalUtils.h"
#include "model/ProgramFolder.h"
#include "model/bmConstants.h"
#include "platform/FileSystem.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads errno, so it has to be called before anything else can change it.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Returns false so that a failing step can report and leave in one statement; error may be null.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

// Each user needs a log of their own, since Append turns down a file that belongs to another. The
// user a/b gets "VWDecompressor a_b.log".
QString TRestoreLog::DefaultPath()
{
    QString user = TGlobalUtils::SystemUserName();
    if (user.isEmpty())
        user = QString::fromUtf16(bm::DefaultUserName);
    // A name with a "/" would name another folder.
    user.replace(u'/', u'_');
    return ProgramFolderPath() + u"DB/VWDecompressor "_qs + user + u".log"_qs;
}

TRestoreLog::TRestoreLog(QString path)
    : m_path(std::move(path))
{
}

TRestoreLog::~TRestoreLog()
{
    // Queued writes use this object, so they have to finish before its members go.
    if (m_pool)
        m_pool->waitForDone();
}

bool TRestoreLog::Append(const QList<TLogLine> &lines, QString *error) const
{
    if (lines.isEmpty())
        return true;
    // One time for the whole batch. The text is made before the file is locked, which keeps the
    // lock short.
    const QDateTime now = QDateTime::currentDateTime();
    QByteArray bytes;
    for (const TLogLine &line : lines)
        bytes += LogLineText(line.error, now, EscapedName(line.text)).toUtf8() + '\n';

    const QByteArray native = QFile::encodeName(m_path);
    // mkdir makes the last folder only; the one above it must exist.
    const QByteArray folder = QFile::encodeName(QFileInfo(m_path).path());
    // The DB folder, as the engine makes it, when nothing made it yet.
    if (::mkdir(folder.constData(), vw::platform::PrivateFolderMode) != 0 && errno != EEXIST)
        return fail(error, QStringLiteral("%1: %2").arg(QFile::decodeName(folder), systemError()));
    // Another decompressor may start the file over meanwhile: the file locked must still be the
    // one of that name.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // O_APPEND puts each write at the end of the file as it is at that moment. O_NOFOLLOW
        // makes open fail with ELOOP when the name is a symbolic link.
        const int fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0)
            return fail(error, QStringLiteral("%1: %2").arg(m_path, errno == ELOOP ? QStringLiteral("it is a link") : systemError()));
        // Closes the file on every return and continue below, which also gives up the lock.
        struct Closer
        {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            return fail(error, QStringLiteral("%1: %2").arg(m_path, systemError()));
        // A second hard link would mean that the lines and the fchmod below also change a file
        // known by another name.
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1)
            return fail(error, QStringLiteral("%1 is not a file of this user's own").arg(m_path));
        if (::flock(fd, LOCK_EX) != 0)
            return fail(error, QStringLiteral("%1: %2").arg(m_path, systemError()));
        struct stat named {};
        // While this waited for the lock, its holder may have renamed the file. Inode and device
        // tell: on a difference the next round opens the file that has the name now, or creates
        // it.
        if (::lstat(native.constData(), &named) != 0 || named.st_ino != st.st_ino || named.st_dev != st.st_dev)
            continue;
        // Read again under the lock, since others may have appended during the wait.
        if (::fstat(fd, &st) != 0)
            return fail(error, QStringLiteral("%1: %2").arg(m_path, systemError()));
        // With a cap of 100 and 90 bytes in the file, 10 more still fit and 11 start a new one. An
        // empty file takes a batch of any size; otherwise one above the cap would be moved aside
        // in every round.
        if (st.st_size > 0 && st.st_size + bytes.size() > SizeCap) {
            // Kept once; the next one begins empty.
            if (::rename(native.constData(), QByteArray(native + ".old").constData()) != 0)
                return fail(error, QStringLiteral("%1: %2").arg(m_path, systemError()));
            // The open descriptor is now the .old file, so the next round must open the name
            // afresh.
            continue;
        }
        // The mode given to open counts only for a file it creates.
        if ((st.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0)
            return fail(error, QStringLiteral("%1: %2").arg(m_path, systemError()));
        // write may take less than asked: after 600 of 1000 bytes the next call starts at 600 with
        // 400 left.
        for (qsizetype at = 0; at < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.constData() + at, size_t(bytes.size() - at));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return fail(error, QStringLiteral("%1: %2").arg(m_path, systemError()));
            at += n;
        }
        return true;
    }
    return fail(error, QStringLiteral("%1 keeps being replaced").arg(m_path));
}

void TRestoreLog::Write(const QList<TLogLine> &lines) const
{
    QString error;
    // exchange runs only after a failure and returns true from the second one on, so one warning
    // appears however many writes fail.
    if (!Append(lines, &error) && !m_warned.exchange(true))
        qWarning("The decompressor's log cannot be written: %s", qPrintable(error));
}

// The pool is made at the first call without a lock, so the calls should come from one thread.
void TRestoreLog::Post(QList<TLogLine> lines)
{
    if (lines.isEmpty())
        return;
    if (!m_pool) {
        m_pool = std::make_unique<QThreadPool>();
        m_pool->setMaxThreadCount(1); // one at a time: the lines stay in order
    }
    m_pool->start([this, lines = std::move(lines)] { Write(lines); });
}

QList<TLogLine> SummaryLogLines(const TRestoreSummary &s, const QStringList &missing)
{
    QList<TLogLine> lines;
    for (const QString &m : missing)
        lines << TLogLine{true, QStringLiteral("missing: %1").arg(m)};
    for (const QString &path : s.skipped)
        lines << TLogLine{true, QStringLiteral("skipped (exists): %1").arg(path)};
    for (const QString &f : s.failed)
        lines << TLogLine{true, QStringLiteral("failed: %1").arg(f)};
    if (s.aborted)
        lines << TLogLine{true, QStringLiteral("the restore was cancelled")};
    // Marked as an error also when the restore itself went well but something was missing.
    lines << TLogLine{!s.Ok() || !missing.isEmpty(), QStringLiteral("%1 files restored (%2 already there), %3 skipped, %4 failed")
                                                         .arg(s.restored)
                                                         .arg(s.unchanged)
                                                         .arg(s.skipped.size())
                                                         .arg(s.failed.size())};
    return lines;
}

QList<TLogLine> OutcomeLogLines(const TRestoreSource::Outcome &out, const QString &target)
{
    QList<TLogLine> lines;
    for (const QString &name : out.refused)
        lines << TLogLine{true, QStringLiteral("refused (outside the folder): %1").arg(name)};
    for (const QString &e : out.errors)
        lines << TLogLine{true, e};
    if (out.aborted)
        lines << TLogLine{true, QStringLiteral("the restore was cancelled")};
    // The target goes in last, so a "%1" in its name is not taken for a place to fill.
    lines << TLogLine{!out.Ok(), QStringLiteral("%1 files extracted to %2").arg(out.written).arg(target)};
    // 2 refused and 1 error give 3. Left out after a cancel, when entries never reached would not
    // be in the count.
    if (!out.Ok() && !out.aborted)
        lines << TLogLine{true, QStringLiteral("%1 entries were not restored").arg(out.refused.size() + out.errors.size())};
    return lines;
}
