/*
 * Opens one backup, which may be a Zip archive, a folder or an encrypted file, lists its contents
 * as entries and writes chosen entries below a target folder. Open() settles the kind; for an
 * encrypted file the list stays empty until Unlock() has decrypted it, and a folder with encrypted
 * copies also counts as locked until then. Archives are listed only after the library's view of
 * them agrees with a separate check of the raw bytes. Extract() works from the entry list, the
 * open archive, the password and the keys left by the earlier steps, and refuses while the backup
 * is locked. RestoreBackup() at the end runs the whole sequence in the order it needs.
 */
#include "RestoreSource.h"

#include "ZipLayout.h"

#include "model/BackupCipher.h"
#include "platform/FolderHandles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

using namespace vw::crypto;

namespace {

// Reads errno, so it has to be called before another system or library call can change it.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Owns one file descriptor and closes it at the end of its life; -1 stands for none. It can be
// moved but not copied, so a descriptor is not closed twice.
class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    Fd(Fd &&o) noexcept : m_fd(o.m_fd) { o.m_fd = -1; }
    // Swaps instead of closing: the old descriptor goes to the other object and is closed when
    // that one dies. For a temporary, as in `outFd = Fd()`, that is the end of the statement.
    Fd &operator=(Fd &&o) noexcept
    {
        std::swap(m_fd, o.m_fd);
        return *this;
    }
    int get() const { return m_fd; }
    // Gives the descriptor away without closing it, for when something else has taken over the
    // closing.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// A write may take only part of the data, so it goes on from where the last one stopped, and a
// call interrupted by a signal is repeated. With n of 0 nothing is written and the result is true.
bool writeAll(int fd, const char *data, qint64 n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, data, size_t(n));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        data += w;
        n -= w;
    }
    return true;
}

// Decrypted bytes into an open file.
class TDescriptorSink : public TPlainSink
{
public:
    // The descriptor is borrowed: the caller keeps it open while the sink is in use and closes it
    // afterwards.
    explicit TDescriptorSink(int fd) : m_fd(fd) {}
    // Empties the file and goes back to its start, so bytes of an earlier attempt cannot remain
    // behind the new ones.
    bool Begin(QString *error) override
    {
        if (::ftruncate(m_fd, 0) == 0 && ::lseek(m_fd, 0, SEEK_SET) == 0)
            return true;
        if (error)
            *error = systemError();
        return false;
    }
    bool Write(const char *data, qint64 size, QString *error) override
    {
        if (writeAll(m_fd, data, size))
            return true;
        if (error)
            *error = systemError();
        return false;
    }
    // Nothing is left to do here, as Write() puts the bytes straight into the file. The callers
    // use the file only after decryption has returned Ok.
    bool Commit(QString *) override { return true; }

private:
    int m_fd;
};

// A private file without a name in `folder`: nobody else can open it, and it is gone when
// its descriptor closes.
Fd unnamedFile(const QString &folder, QString *error)
{
    const QByteArray dir = QFile::encodeName(folder.isEmpty() ? QDir::tempPath() : folder);
    Fd fd(::open(dir.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd.get() >= 0)
        return fd;
    // A file system without unnamed files: a named one, removed at once.
    QByteArray name = dir + "/vwrestore-XXXXXX";
    // mkostemp writes the chosen name over the X's in this buffer, and the unlink below needs that
    // final name.
    fd = Fd(::mkostemp(name.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        if (error)
            *error = QStringLiteral("Cannot create a temporary file in %1: %2").arg(QFile::decodeName(dir), systemError());
        return fd;
    }
    ::unlink(name.constData());
    return fd;
}

// An encrypted file is its content plus a header and a tag. A file 10 bytes longer than these two
// together gives 10; one shorter than them gives 0, not a negative size.
qint64 plainSize(qint64 encryptedSize)
{
    return std::max<qint64>(0, encryptedSize - HeaderSize - TagSize);
}

// A name that is nothing but the suffix is kept whole, since cutting it would leave an empty name.
QString withoutSuffix(const QString &name)
{
    const QString suffix = QString::fromUtf16(EncryptedSuffix);
    return name.endsWith(suffix) && name.size() > suffix.size() ? name.chopped(suffix.size()) : name;
}

} // namespace

TRestoreSource::~TRestoreSource()
{
    Close();
}

// Brings the object back to its unopened state; Open() starts with it, so one object can be used
// for several backups in turn. Discarding the archive also closes the descriptor it took over in
// Unlock(), and with that the unnamed decrypted file disappears.
void TRestoreSource::Close()
{
    if (m_zip)
        zip_discard(m_zip);
    m_zip = nullptr;
    m_entries.clear();
    m_kind = Kind::None;
    m_password.clear();
    m_locked = false;
    m_keys.reset();
}

// Splits an entry name into the parts of a path below the target. Backslashes count as separators,
// and empty and "." parts are dropped: "a\b/./c" gives a, b, c. False for a name that starts with
// a separator, has a ".." part or has no parts left, such as "."; `parts` is then not to be used.
bool TRestoreSource::SafeParts(const QString &name, QStringList &parts)
{
    parts.clear();
    QString n = name;
    n.replace(u'\\', u'/');
    if (n.startsWith(u'/'))
        return false;
    for (const QString &p : n.split(u'/', Qt::SkipEmptyParts)) {
        if (p == u".."_qs)
            return false;
        if (p != u"."_qs)
            parts << p;
    }
    return !parts.isEmpty();
}

bool TRestoreSource::Open(const QString &path, QString *error)
{
    Close();
    m_path = path;
    const QFileInfo fi(path);
    if (fi.isDir()) {
        m_path = fi.absoluteFilePath();
        return openFolder(m_path, error);
    }
    if (fi.isFile() && IsEncryptedBackupFile(path)) {
        // There are no entries yet: Unlock() decrypts the file and fills the list. True here means
        // only that the file was recognized.
        m_kind = Kind::Encrypted;
        m_locked = true;
        return true;
    }
    if (fi.isFile())
        return openZip(path, error);
    if (error)
        *error = QStringLiteral("%1 does not exist").arg(path);
    return false;
}

// The library opens the archive first because checkLayout() compares the raw file with the entries
// of m_zip. If either step fails, m_zip is null again and nothing has been listed.
bool TRestoreSource::openZip(const QString &path, QString *error)
{
    int code = 0;
    m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!m_zip) {
        if (error) {
            zip_error_t e;
            zip_error_init_with_code(&e, code);
            *error = QStringLiteral("%1 cannot be read as a Zip archive: %2").arg(path, QString::fromLocal8Bit(zip_error_strerror(&e)));
            // The error text belongs to `e`, so `e` is released only after the message has been
            // built from it.
            zip_error_fini(&e);
        }
        return false;
    }
    Fd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0 || !checkLayout(fd.get(), error)) {
        if (fd.get() < 0 && error)
            *error = QStringLiteral("Cannot read %1: %2").arg(path, systemError());
        zip_discard(m_zip);
        m_zip = nullptr;
        return false;
    }
    listZip();
    return true;
}

// Checks the raw bytes of the archive against what the library made of them. m_zip must be open
// already, and `fd` must refer to the same content.
bool TRestoreSource::checkLayout(int fd, QString *error) const
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        if (error)
            *error = QStringLiteral("Cannot read %1: %2").arg(m_path, systemError());
        return false;
    }
    // pread leaves the file position alone, which matters in Unlock(), where this descriptor
    // shares its position with the one given to the library. Fewer bytes than asked for mean the
    // end of the file or an error: with 60 bytes left and 100 wanted, the first call gets 60, the
    // next 0, and 60 is returned.
    const TZipReader read = [fd](quint64 at, char *data, qint64 size) -> qint64 {
        qint64 got = 0;
        while (got < size) {
            const ssize_t r = ::pread(fd, data + got, size_t(size - got), off_t(at + quint64(got)));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            got += r;
        }
        return got;
    };
    QList<TZipSpan> spans;
    QString why;
    bool ok = CheckZipLayout(read, quint64(st.st_size), spans, &why);
    // The entries must be the ones the archive library lists, in the same order.
    if (ok && zip_int64_t(spans.size()) != zip_get_num_entries(m_zip, 0))
        ok = false;
    for (qsizetype i = 0; ok && i < spans.size(); ++i) {
        // The name is taken as stored, without conversion to UTF-8, because the span holds the raw
        // bytes as well.
        const char *name = zip_get_name(m_zip, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        ok = name && spans[i].name == QByteArray(name);
    }
    // The reason is still empty when the layout itself passed but the count or a name differs.
    if (!ok && why.isEmpty())
        why = QStringLiteral("its directory is inconsistent");
    if (!ok && error)
        *error = QStringLiteral("%1 is refused as damaged: %2").arg(m_path, why);
    return ok;
}

// Turns the archive's directory into entries. Runs after checkLayout() has accepted the archive.
void TRestoreSource::listZip()
{
    const zip_int64_t n = zip_get_num_entries(m_zip, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        // An entry that gives no data is left out, so a position in m_entries can differ from the
        // archive's index; that is why the index is kept in the entry.
        if (zip_stat_index(m_zip, zip_uint64_t(i), 0, &st) != 0)
            continue;
        Entry e;
        e.index = i;
        e.name = QString::fromUtf8(st.name);
        // An unknown size counts as 0, and one too large for qint64 is cut to its maximum so that
        // it cannot turn negative.
        e.size = (st.valid & ZIP_STAT_SIZE) ? qint64(std::min<zip_uint64_t>(st.size, INT64_MAX)) : 0;
        if (st.valid & ZIP_STAT_MTIME)
            e.modified = QDateTime::fromSecsSinceEpoch(st.mtime);
        e.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
        e.isDir = e.name.endsWith(u'/');
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        // Archives made on Unix keep the file mode in the upper 16 bits: 0x81ED0000 gives 0x81ED,
        // octal 100755, a regular file with permissions 0755. For other systems these bits have no
        // such meaning and are ignored.
        if (zip_file_get_external_attributes(m_zip, zip_uint64_t(i), 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX) {
            const unsigned mode = attributes >> 16;
            e.isLink = S_ISLNK(mode);
            e.isDir = e.isDir || S_ISDIR(mode);
            e.mode = mode & 07777;
        }
        // A folder is listed without its closing slash: "photos/" becomes "photos".
        if (e.isDir && e.name.endsWith(u'/'))
            e.name.chop(1);
        m_entries << e;
    }
    m_kind = Kind::Zip;
}

// Lists everything below the folder, hidden files too. The iterator is not told to follow links,
// so a linked folder appears as one link and its contents are not listed.
bool TRestoreSource::openFolder(const QString &path, QString *error)
{
    const QDir root(path);
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        Entry e;
        e.name = root.relativeFilePath(fi.filePath());
        e.isLink = fi.isSymLink();
        // isDir() looks through a link at its target, so the link test has to come first.
        e.isDir = !e.isLink && fi.isDir();
        if (!e.isLink && !e.isDir && !fi.isFile())
            continue; // sockets, devices
        e.size = e.isLink || e.isDir ? 0 : fi.size();
        e.modified = fi.lastModified();
        // Only the owner's execute permission is carried over: 0755 becomes 0700 and 0644 becomes
        // 0600.
        e.mode = fi.permissions().testFlag(QFile::ExeOwner) ? 0700 : 0600;
        // The real path is kept apart from the name, because the name of an encrypted copy loses
        // its suffix below.
        e.file = fi.filePath();
        // An encrypted copy is known by its header; it comes back under its own name.
        if (!e.isLink && !e.isDir && e.name.endsWith(QString::fromUtf16(EncryptedSuffix)) && IsEncryptedBackupFile(e.file)) {
            e.sealed = true;
            e.name = withoutSuffix(e.name);
            e.size = plainSize(e.size);
            // One encrypted copy is enough to lock the whole folder: Extract() then refuses the
            // plain files too until Unlock() succeeds.
            m_locked = true;
        }
        m_entries << e;
    }
    // The order of a directory listing is not defined; sorting makes the indexes follow the names
    // and puts a folder before what it holds ("a" before "a/b").
    std::sort(m_entries.begin(), m_entries.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
    m_kind = Kind::Folder;
    if (!QFileInfo(path).isReadable()) {
        if (error)
            *error = QStringLiteral("%1 cannot be read").arg(path);
        return false;
    }
    return true;
}

// Makes a locked backup usable. For a folder it only tests the passphrase and keeps the keys; an
// encrypted file is decrypted whole into an unnamed temporary file, which is then opened as an
// archive. A backup that is not locked gives Ok without a look at the passphrase. On any other
// result than Ok the backup stays locked, so another passphrase can be tried.
TCipherResult TRestoreSource::Unlock(const QString &passphrase, const std::function<bool(qint64, qint64)> &progress,
                                     QString *error)
{
    if (!m_locked)
        return TCipherResult::Ok;
    auto keys = std::make_unique<TKeyCache>(passphrase);
    if (m_kind == Kind::Folder) {
        // Copies are decrypted as they are extracted; the first one tells the passphrase.
        const auto sealed = std::find_if(m_entries.cbegin(), m_entries.cend(), [](const Entry &e) { return e.sealed; });
        // The search cannot come up empty: a folder is locked only when openFolder() has marked an
        // entry as sealed.
        const TCipherResult r = CheckPassphrase(sealed->file, *keys, error);
        if (r == TCipherResult::Ok) {
            m_keys = std::move(keys);
            m_locked = false;
        }
        return r;
    }
    // Tested first, so that a wrong passphrase is reported before a temporary file is made and the
    // whole backup is read.
    if (const TCipherResult r = CheckPassphrase(m_path, *keys, error); r != TCipherResult::Ok)
        return r;
    Fd plain = unnamedFile(m_temporaryFolder, error);
    if (plain.get() < 0)
        return TCipherResult::Failed;
    const QFileInfo fi(m_path);
    const qint64 total = plainSize(fi.size());
    TDescriptorSink sink(plain.get());
    const TCipherResult r = DecryptBackupFile(m_path, sink, *keys, [&](qint64 done) { return !progress || progress(done, total); },
                                              error);
    if (r != TCipherResult::Ok)
        return r;
    // Decryption left the position at the end of the file; the archive has to be read from its
    // start.
    if (::lseek(plain.get(), 0, SEEK_SET) == 0) {
        // A second descriptor for the layout check, since the library takes over the first one. It
        // closes by itself at the end of this block.
        const Fd copy(::fcntl(plain.get(), F_DUPFD_CLOEXEC, 0));
        int code = 0;
        // The archive owns the descriptor from here on (it closes it when discarded).
        if (copy.get() >= 0 && (m_zip = zip_fdopen(plain.get(), ZIP_RDONLY, &code)) != nullptr) {
            // Without this both `plain` and the archive would close the same descriptor. If the
            // archive cannot be opened, `plain` still owns it and closes it on return.
            plain.release();
            if (!checkLayout(copy.get(), error)) {
                zip_discard(m_zip);
                m_zip = nullptr;
                return TCipherResult::Failed;
            }
            m_keys = std::move(keys);
            m_locked = false;
            listZip();
            return TCipherResult::Ok;
        }
    }
    // The keys are needed again, because Extract() decrypts the sealed entry from the backup file
    // itself; the temporary copy is gone after the return.
    m_keys = std::move(keys);
    m_locked = false;
    // Not an archive: one encrypted copy, decrypted again when it is extracted.
    Entry e;
    e.name = withoutSuffix(fi.fileName());
    e.size = total;
    e.modified = fi.lastModified();
    e.mode = 0600;
    e.sealed = true;
    e.file = fi.absoluteFilePath();
    m_entries << e;
    // With this kind Extract() no longer refuses the backup as encrypted and finds the data
    // through the entry's file path.
    m_kind = Kind::Folder;
    return TCipherResult::Ok;
}

// Goes by the listed entries, so for an encrypted backup the answer counts only after Unlock();
// before that the list is empty and the result is false.
bool TRestoreSource::NeedsPassword() const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [](const Entry &e) { return e.encrypted; });
}

// Stores the password for Extract() and tries it on the first encrypted entry only; an entry with
// a different password shows up as an error when it is extracted. With no encrypted entry the
// result is true for any password.
bool TRestoreSource::SetPassword(const QString &password)
{
    if (!m_zip)
        return false;
    m_password = password.toUtf8();
    for (const Entry &e : m_entries) {
        if (!e.encrypted)
            continue;
        zip_file_t *f = zip_fopen_index_encrypted(m_zip, zip_uint64_t(e.index), 0, m_password.constData());
        if (!f)
            return false;
        char probe[1];
        // One byte is read as well, so that a failure that appears only on reading counts too. An
        // empty entry has no byte to give and is asked for none.
        const zip_int64_t r = zip_fread(f, probe, e.size > 0 ? 1 : 0);
        zip_fclose(f);
        return r >= 0;
    }
    return true;
}

// Writes the chosen entries, or all when none are chosen, below `target`. A failure of one entry
// is noted in the outcome and the next one follows. The whole run ends early only for a locked
// backup, an unusable target, too little space or a cancel; files finished before a cancel stay.
TRestoreSource::Outcome TRestoreSource::Extract(QList<int> chosen, const QString &target,
                                                const std::function<bool(qint64, qint64, const QString &)> &progress) const
{
    Outcome out;
    if (m_locked || m_kind == Kind::Encrypted) {
        out.errors << QStringLiteral("The backup is encrypted: its passphrase is needed");
        return out;
    }
    if (chosen.isEmpty())
        for (int i = 0; i < m_entries.size(); ++i)
            chosen << i;
    QString why;
    Fd root(vw::platform::OpenTrustedFolder(target, true, 0700, &why));
    if (root.get() < 0) {
        out.errors << why;
        return out;
    }

    // What is written: names below the folder, each file or link once.
    struct Step
    {
        int index;
        QStringList parts;
    };
    QList<Step> steps;
    QSet<QString> taken;
    quint64 declared = 0;
    for (int i : chosen) {
        if (i < 0 || i >= m_entries.size())
            continue;
        const Entry &e = m_entries[i];
        QStringList parts;
        if (!SafeParts(e.name, parts)) {
            out.refused << EscapedName(e.name);
            continue;
        }
        if (!e.isDir) {
            // Built from the cleaned parts, so that "a/b", "a\b" and "./a/b" count as the same
            // file. Folders are not entered here and may occur repeatedly.
            const QString key = parts.join(u'/');
            if (taken.contains(key)) {
                out.errors << QStringLiteral("%1: the backup holds this name more than once; the first one is kept").arg(EscapedName(e.name));
                continue;
            }
            taken.insert(key);
            // The sum stops at the largest value instead of wrapping round to a small one that
            // would pass the space check: 10 below the limit, an entry of 50 bytes adds 10.
            if (!e.isLink)
                declared += std::min<quint64>(quint64(std::max<qint64>(e.size, 0)), UINT64_MAX - declared);
        }
        steps << Step{i, parts};
    }
    // Entries cannot grow past their declared sizes: their sum must fit before anything is written.
    struct statvfs fs {};
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
    // bytes are 4,096,000 bytes. If the file system does not answer, the check is left out.
    if (::fstatvfs(root.get(), &fs) == 0) {
        const quint64 available = quint64(fs.f_bavail) * quint64(fs.f_frsize);
        if (declared > available) {
            out.errors << QStringLiteral("Not enough free space in %1: the files need %2 bytes, %3 bytes are free")
                              .arg(target)
                              .arg(declared)
                              .arg(available);
            return out;
        }
    }
    const qint64 total = qint64(std::min<quint64>(declared, INT64_MAX));
    qint64 done = 0;
    QByteArray buffer(1 << 20, Qt::Uninitialized);

    for (const Step &step : steps) {
        const Entry &e = m_entries[step.index];
        const QString shown = EscapedName(e.name);
        QStringList parts = step.parts;
        if (progress && !progress(done, total, e.name)) {
            out.aborted = true;
            return out;
        }
        // For "a/b/c.txt" the folders are a and b and the leaf is c.txt. For a folder entry the
        // leaf goes back to the list, so that the folder itself is made.
        const QString leaf = parts.takeLast();
        if (e.isDir)
            parts << leaf;
        QList<QByteArray> folders;
        for (const QString &p : parts)
            folders << QFile::encodeName(p);
        Fd dir(vw::platform::OpenFoldersBelow(root.get(), folders, true, 0700, &why));
        if (dir.get() < 0) {
            out.errors << QStringLiteral("%1: %2").arg(shown, why);
            continue;
        }
        // A folder is finished once it exists; it is not counted as written, and its mode and time
        // are not set.
        if (e.isDir)
            continue;
        const QByteArray name = QFile::encodeName(leaf);
        // A short temporary name: any name that fits the folder has a temporary name that fits.
        QByteArray part;
        // The content goes into a temporary file in the destination folder and is renamed when
        // complete, so the final name does not show a half-written file. Each failure from here on
        // has to remove the temporary name.
        Fd outFd(vw::platform::CreateTemporaryIn(dir.get(), part, &why));
        if (outFd.get() < 0) {
            out.errors << QStringLiteral("%1: %2").arg(shown, why);
            continue;
        }
        // Sets mode and time, after the last write because a write would renew the time. Only the
        // owner gets access, with read and write in any case: 0755 becomes 0700, 0444 becomes
        // 0600, and an unknown mode of 0 gives 0600. The access time is left as it is.
        auto finishFile = [&e](int fd) {
            ::fchmod(fd, e.mode ? ((e.mode & 0700) | 0600) : 0600);
            if (e.modified.isValid()) {
                const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(e.modified.toSecsSinceEpoch()), 0}};
                ::futimens(fd, times);
            }
        };

        if (e.sealed) {
            // An encrypted copy: written only once it has been authenticated whole.
            bool ok = false;
            if (!m_keys)
                why = QStringLiteral("the backup is encrypted and no passphrase was given");
            else {
                TDescriptorSink sink(outFd.get());
                const TCipherResult r = DecryptBackupFile(
                    e.file, sink, *m_keys,
                    [&](qint64 bytes) {
                        // `done` itself grows only after success, so the bytes of a copy that
                        // fails do not stay in the count.
                        if (!progress || progress(done + bytes, total, e.name))
                            return true;
                        // Marks the stop as a cancel, which ends the whole run below; without it
                        // the entry would be listed as an error.
                        out.aborted = true;
                        return false;
                    },
                    &why);
                ok = r == TCipherResult::Ok;
                if (r == TCipherResult::WrongPassphrase)
                    why = QStringLiteral("wrong passphrase");
                else if (r == TCipherResult::Damaged)
                    why = QStringLiteral("changed or damaged");
            }
            if (ok) {
                done += e.size;
                finishFile(outFd.get());
                // The rename replaces a file that already has this name.
                if (::renameat(dir.get(), part.constData(), dir.get(), name.constData()) != 0) {
                    ok = false;
                    why = systemError();
                }
            }
            if (!ok) {
                ::unlinkat(dir.get(), part.constData(), 0);
                if (out.aborted)
                    return out;
                out.errors << QStringLiteral("%1: %2").arg(shown, why);
                continue;
            }
            ++out.written;
            continue;
        }

        // The bytes come from the archive entry or the backup folder's file.
        zip_file_t *zf = nullptr;
        Fd in;
        const QString sourcePath = m_kind == Kind::Folder ? e.file : QString();
        if (m_kind == Kind::Zip) {
            zf = e.encrypted ? zip_fopen_index_encrypted(m_zip, zip_uint64_t(e.index), 0, m_password.constData())
                             : zip_fopen_index(m_zip, zip_uint64_t(e.index), 0);
            if (!zf)
                why = QString::fromLocal8Bit(zip_strerror(m_zip));
        } else if (!e.isLink) {
            in = Fd(::open(QFile::encodeName(sourcePath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
            if (in.get() < 0)
                why = systemError();
        }
        // A link in a folder backup opens nothing here, as its target is read with readlink
        // further down; for it a missing descriptor is no error.
        if (m_kind == Kind::Zip ? !zf : (!e.isLink && in.get() < 0)) {
            ::unlinkat(dir.get(), part.constData(), 0);
            out.errors << QStringLiteral("%1: %2").arg(shown, why);
            continue;
        }
        // Gives archive entries and plain files the same result: bytes read, 0 at the end,
        // negative on failure.
        auto readSome = [&](char *data, qint64 n) -> qint64 {
            if (zf)
                return zip_fread(zf, data, zip_uint64_t(n));
            for (;;) {
                const ssize_t r = ::read(in.get(), data, size_t(n));
                if (r < 0 && errno == EINTR)
                    continue;
                return r;
            }
        };

        bool ok = true;
        if (e.isLink) {
            // The link takes the temporary name in place of the file.
            outFd = Fd();
            ::unlinkat(dir.get(), part.constData(), 0);
            QByteArray linkText;
            // In an archive the target of a link is the content of its entry; in a folder it is
            // asked from the link itself.
            if (zf) {
                qint64 r;
                while ((r = readSome(buffer.data(), buffer.size())) > 0 && linkText.size() < PATH_MAX)
                    linkText.append(buffer.constData(), r);
                // The loop above stops as soon as the text reaches PATH_MAX, and such a text is
                // refused. The reason set next is used only when `ok` is false.
                ok = r >= 0 && linkText.size() < PATH_MAX;
                why = r < 0 ? QString::fromLocal8Bit(zip_file_strerror(zf)) : QStringLiteral("the link is too long");
            } else {
                char raw[PATH_MAX];
                // readlink adds no closing zero, so the text is built from the returned length.
                const ssize_t n = ::readlink(QFile::encodeName(sourcePath).constData(), raw, sizeof raw);
                ok = n >= 0;
                if (ok)
                    linkText = QByteArray(raw, int(n));
                else
                    why = systemError();
            }
            if (ok && ::symlinkat(linkText.constData(), dir.get(), part.constData()) != 0) {
                ok = false;
                why = systemError();
            }
        } else {
            // An archive entry that grows past its declared size is damaged (or made to fill
            // the disk): it stops there.
            const bool capped = m_kind == Kind::Zip;
            qint64 entryBytes = 0;
            while (ok) {
                // Asks for one byte more than should be left, so that surplus data is noticed.
                // With a declared size of 10 the first read asks for 11: a sound entry gives 10,
                // then 0 for the 1 asked next; one that gives 11 fails below before these bytes
                // are written.
                const qint64 want = capped ? std::min<qint64>(buffer.size(), e.size - entryBytes + 1) : buffer.size();
                const qint64 r = readSome(buffer.data(), want);
                if (r < 0) {
                    ok = false;
                    why = zf ? QString::fromLocal8Bit(zip_file_strerror(zf)) : systemError();
                    break;
                }
                if (r == 0)
                    break;
                if (capped && r > e.size - entryBytes) {
                    ok = false;
                    why = QStringLiteral("it grows past its declared size of %1 bytes: the archive is damaged").arg(e.size);
                    break;
                }
                if (!writeAll(outFd.get(), buffer.constData(), r)) {
                    ok = false;
                    why = systemError();
                    break;
                }
                entryBytes += r;
                done += r;
                if (progress && !progress(done, total, e.name)) {
                    out.aborted = true;
                    ok = false;
                    break;
                }
            }
            if (ok)
                finishFile(outFd.get());
        }
        // Closed on success and failure alike, before any of the exits below.
        if (zf)
            zip_fclose(zf);
        // Files and links both wait under the temporary name by now, so one rename serves for
        // either.
        if (ok && ::renameat(dir.get(), part.constData(), dir.get(), name.constData()) != 0) {
            ok = false;
            why = systemError();
        }
        if (!ok) {
            ::unlinkat(dir.get(), part.constData(), 0);
            if (out.aborted)
                return out;
            out.errors << QStringLiteral("%1: %2").arg(shown, why);
            continue;
        }
        ++out.written;
    }
    // A last report with an empty name. Its answer is ignored, as nothing is left to cancel;
    // `done` stays below `total` when files have failed.
    if (progress)
        progress(done, total, QString());
    return out;
}

// Restores a whole backup in one call. A missing passphrase or password is reported through its
// own status before anything is written to the target, so the caller can ask for it and call
// again. When the backup cannot be opened or Unlock() returns Failed, the status keeps its initial
// value and `error` holds what was reported.
TRestoreResult RestoreBackup(const QString &backup, const QString &target, const QString &passphrase,
                             const QString &password, const std::function<bool(qint64, qint64, const QString &)> &progress)
{
    TRestoreResult result;
    TRestoreSource source;
    if (!source.Open(backup, &result.error))
        return result;
    if (source.NeedsPassphrase()) {
        if (passphrase.isEmpty()) {
            result.status = TRestoreResult::PassphraseNeeded;
            return result;
        }
        const TCipherResult r = source.Unlock(
            passphrase, [&](qint64 done, qint64 total) { return !progress || progress(done, total, QString()); }, &result.error);
        switch (r) {
        case TCipherResult::Ok:
            break;
        case TCipherResult::WrongPassphrase:
            result.status = TRestoreResult::WrongPassphrase;
            return result;
        case TCipherResult::Damaged:
        // Unlock() is called only for a backup taken as encrypted, so a file that then turns out
        // not to be is reported as damaged.
        case TCipherResult::NotEncrypted:
            result.status = TRestoreResult::Damaged;
            return result;
        case TCipherResult::Aborted:
            result.status = TRestoreResult::Aborted;
            return result;
        case TCipherResult::Failed:
            return result;
        }
    }
    // Asked only after Unlock(), since the entries of an encrypted archive are not known earlier.
    if (source.NeedsPassword()) {
        if (password.isEmpty()) {
            result.status = TRestoreResult::PasswordNeeded;
            return result;
        }
        if (!source.SetPassword(password)) {
            result.status = TRestoreResult::WrongPassword;
            return result;
        }
    }
    // Done means that the extraction was run. Single failures, refused names and a cancel are
    // found in the outcome.
    result.status = TRestoreResult::Done;
    result.outcome = source.Extract({}, target, progress);
    return result;
}
