/*
 * Reads a backup (a Zip archive, a folder of copies, or one encrypted file) and writes chosen
 * entries below a target folder. Open finds the kind and fills m_entries, except for an encrypted
 * file, whose entries are known after Unlock has decrypted it. The calls go in the order Open,
 * Unlock if locked, SetPassword if Zip entries are protected, then Extract; RestoreBackup makes
 * them all in one go. Extract handles each file entry under a temporary name and renames it when
 * complete, working relative to open folder descriptors so that links below the target are not
 * followed.
 */
#include "RestoreSource.h"

#include "model/BackupCipher.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace vw::crypto;

namespace {

// Reads errno, so it has to be called right after the failed call, before another one can change
// the value.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Owns one descriptor and closes it at the end of its scope; -1 means it holds none. It can be
// moved but not copied, as two owners would close the same number twice.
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
    // Swapping hands the old descriptor to the other object, which closes it when it goes out of
    // scope.
    Fd &operator=(Fd &&o) noexcept
    {
        std::swap(m_fd, o.m_fd);
        return *this;
    }
    int get() const { return m_fd; }
    // Gives up ownership without closing, for when something else takes over the descriptor.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Opens (creating when asked) each folder of `parts` below `root`, never through a link.
Fd openFolders(const Fd &root, const QStringList &parts, QString *error)
{
    // Works on a duplicate, so that moving down the tree leaves the caller's root open for the
    // next entry. With no parts the duplicate itself is returned, which is right for a file at the
    // top.
    Fd dir(::fcntl(root.get(), F_DUPFD_CLOEXEC, 0));
    for (const QString &part : parts) {
        const QByteArray p = QFile::encodeName(part);
        // Creating first and accepting EEXIST avoids a separate test for existence. Whether the
        // thing that exists is really a folder is settled by the open that follows.
        if (::mkdirat(dir.get(), p.constData(), 0700) != 0 && errno != EEXIST) {
            *error = systemError();
            return Fd();
        }
        // Each name is resolved against the folder opened just before, one level at a time, so
        // O_NOFOLLOW covers all levels and not merely the last part of a long path.
        Fd next(::openat(dir.get(), p.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) {
            *error = errno == ELOOP || errno == ENOTDIR ? QStringLiteral("%1 is not a folder").arg(part) : systemError();
            return Fd();
        }
        // The parent's descriptor moves into `next` and is closed at the end of this round.
        dir = std::move(next);
    }
    return dir;
}

// A write may take less than it was given: if 4096 of 10000 bytes go out, the loop goes on with
// the remaining 5904. A call interrupted by a signal is repeated, and a result of zero counts as
// failure, so the loop cannot spin forever.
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
    // Borrows the descriptor; the caller keeps it open during decryption and closes it afterwards.
    explicit TDescriptorSink(int fd) : m_fd(fd) {}
    // Empties the file and goes back to its start, so that nothing written earlier stays in the
    // result.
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
    // Nothing is left to do here: the callers look at the result of the decryption and then open
    // the file as an archive or rename it.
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
    // mkostemp replaces the X characters in `name` with the ones it chose, so the same buffer then
    // holds the path to unlink. The open descriptor keeps the data usable without a name.
    fd = Fd(::mkostemp(name.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        if (error)
            *error = QStringLiteral("Cannot create a temporary file in %1: %2").arg(QFile::decodeName(dir), systemError());
        return fd;
    }
    ::unlink(name.constData());
    return fd;
}

// An encrypted file is its contents plus a header and a tag, so one that is 100 bytes longer than
// those two counts as 100. A shorter file gives 0 and not a negative size that would spoil the
// totals.
qint64 plainSize(qint64 encryptedSize)
{
    return std::max<qint64>(0, encryptedSize - HeaderSize - TagSize);
}

QString withoutSuffix(const QString &name)
{
    // A name made of the suffix alone is kept, since cutting it would leave nothing to write to.
    const QString suffix = QString::fromUtf16(EncryptedSuffix);
    return name.endsWith(suffix) && name.size() > suffix.size() ? name.chopped(suffix.size()) : name;
}

} // namespace

TRestoreSource::~TRestoreSource()
{
    Close();
}

// Brings the object back to the state of no backup, so that it can be opened again; m_path alone
// keeps its value. Discarding the archive also closes the descriptor it took over in Unlock, and
// with that the decrypted temporary file is gone.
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

bool TRestoreSource::SafeParts(const QString &name, QStringList &parts)
{
    parts.clear();
    QString n = name;
    n.replace(u'\\', u'/');
    // A colon in second place is taken for a drive letter, so a name such as a:b is refused as
    // well.
    if (n.startsWith(u'/') || (n.size() >= 2 && n[1] == u':'))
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
    // Tested before the Zip case, since an encrypted archive cannot be read as one yet. It has no
    // entries at this point; Unlock adds them.
    if (fi.isFile() && IsEncryptedBackupFile(path)) {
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

bool TRestoreSource::openZip(const QString &path, QString *error)
{
    int code = 0;
    m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!m_zip) {
        if (error) {
            // zip_open reports a bare number, which libzip turns into text by way of an error
            // object that must be released again.
            zip_error_t e;
            zip_error_init_with_code(&e, code);
            *error = QStringLiteral("%1 cannot be read as a Zip archive: %2").arg(path, QString::fromLocal8Bit(zip_error_strerror(&e)));
            zip_error_fini(&e);
        }
        return false;
    }
    listZip();
    return true;
}

// Needs m_zip to be open. Both a plain archive and one just decrypted by Unlock are listed here,
// and the kind becomes Zip in either case.
void TRestoreSource::listZip()
{
    const zip_int64_t n = zip_get_num_entries(m_zip, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        if (zip_stat_index(m_zip, zip_uint64_t(i), 0, &st) != 0)
            continue;
        Entry e;
        // The archive's own number is kept because entries that cannot be queried are skipped:
        // after one skip, entry 5 of the archive sits at position 4 in m_entries.
        e.index = i;
        e.name = QString::fromUtf8(st.name);
        // libzip marks in `valid` which fields it has filled in; the others must not be read.
        e.size = (st.valid & ZIP_STAT_SIZE) ? qint64(st.size) : 0;
        if (st.valid & ZIP_STAT_MTIME)
            e.modified = QDateTime::fromSecsSinceEpoch(st.mtime);
        e.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
        e.isDir = e.name.endsWith(u'/');
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(m_zip, zip_uint64_t(i), 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX) {
            // Archives made on Unix hold the file mode in the upper 16 bits: 0x81A40000 gives
            // 0x81A4, which is octal 100644, a regular file with mode 0644.
            const unsigned mode = attributes >> 16;
            e.isLink = S_ISLNK(mode);
            e.isDir = e.isDir || S_ISDIR(mode);
            e.mode = mode & 07777;
        }
        // The slash has served to mark the folder and is dropped, so that folder names look the
        // same as those from openFolder.
        if (e.isDir && e.name.endsWith(u'/'))
            e.name.chop(1);
        m_entries << e;
    }
    m_kind = Kind::Zip;
}

bool TRestoreSource::openFolder(const QString &path, QString *error)
{
    const QDir root(path);
    // Subdirectories are entered but links to folders are not followed, so a link that points back
    // up cannot cause an endless walk. The System filter brings in broken links, which are listed
    // as links too.
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        Entry e;
        e.name = root.relativeFilePath(fi.filePath());
        // The link test comes first because isDir() and isFile() look at what a link points to.
        e.isLink = fi.isSymLink();
        e.isDir = !e.isLink && fi.isDir();
        if (!e.isLink && !e.isDir && !fi.isFile())
            continue; // sockets, devices
        e.size = e.isLink || e.isDir ? 0 : fi.size();
        e.modified = fi.lastModified();
        // Of the permissions just the owner's right to execute is carried over, so a script stays
        // runnable.
        e.mode = fi.permissions().testFlag(QFile::ExeOwner) ? 0700 : 0600;
        e.file = fi.filePath();
        // An encrypted copy is known by its header; it comes back under its own name.
        if (!e.isLink && !e.isDir && e.name.endsWith(QString::fromUtf16(EncryptedSuffix)) && IsEncryptedBackupFile(e.file)) {
            // A single encrypted copy locks the whole source until Unlock, even if other entries
            // are plain. The size becomes that of the decrypted contents, to match the bytes
            // counted in Extract.
            e.sealed = true;
            e.name = withoutSuffix(e.name);
            e.size = plainSize(e.size);
            m_locked = true;
        }
        m_entries << e;
    }
    // The walk gives no fixed order. Sorted by name, a folder comes before its contents, as "a"
    // sorts before "a/b".
    std::sort(m_entries.begin(), m_entries.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
    m_kind = Kind::Folder;
    if (!QFileInfo(path).isReadable()) {
        if (error)
            *error = QStringLiteral("%1 cannot be read").arg(path);
        return false;
    }
    return true;
}

// Checks the passphrase and, for an encrypted file, decrypts and lists it. Until this succeeds the
// source stays locked and keeps no keys, so it can be called again with another passphrase.
TCipherResult TRestoreSource::Unlock(const QString &passphrase, const std::function<bool(qint64, qint64)> &progress,
                                     QString *error)
{
    if (!m_locked)
        return TCipherResult::Ok;
    auto keys = std::make_unique<TKeyCache>(passphrase);
    if (m_kind == Kind::Folder) {
        // Copies are decrypted as they are extracted; the first one tells the passphrase.
        const auto sealed = std::find_if(m_entries.cbegin(), m_entries.cend(), [](const Entry &e) { return e.sealed; });
        // The search finds an entry for certain: a folder is locked just when openFolder has met
        // an encrypted copy.
        const TCipherResult r = CheckPassphrase(sealed->file, *keys, error);
        if (r == TCipherResult::Ok) {
            m_keys = std::move(keys);
            m_locked = false;
        }
        return r;
    }
    // A wrong passphrase is found here, before a temporary file is made and the whole backup
    // decrypted.
    if (const TCipherResult r = CheckPassphrase(m_path, *keys, error); r != TCipherResult::Ok)
        return r;
    Fd plain = unnamedFile(m_temporaryFolder, error);
    if (plain.get() < 0)
        return TCipherResult::Failed;
    const QFileInfo fi(m_path);
    const qint64 total = plainSize(fi.size());
    TDescriptorSink sink(plain.get());
    // A progress function is optional; without one the decryption runs to its end.
    const TCipherResult r = DecryptBackupFile(m_path, sink, *keys, [&](qint64 done) { return !progress || progress(done, total); },
                                              error);
    // Returning closes `plain`, and what was decrypted so far disappears with it.
    if (r != TCipherResult::Ok)
        return r;
    m_keys = std::move(keys);
    m_locked = false;
    // Decryption leaves the file position at the end, so it is put back for the reader of the
    // archive.
    if (::lseek(plain.get(), 0, SEEK_SET) == 0) {
        int code = 0;
        // The archive owns the descriptor from here on (it closes it when discarded).
        if ((m_zip = zip_fdopen(plain.get(), ZIP_RDONLY, &code)) != nullptr) {
            plain.release();
            listZip();
            return TCipherResult::Ok;
        }
    }
    // Not an archive: one encrypted copy, decrypted again when it is extracted.
    Entry e;
    // The entry points back to the backup file and is marked as sealed. With the kind set to
    // Folder, Extract then treats it like an encrypted copy found in a folder, using the keys kept
    // above.
    e.name = withoutSuffix(fi.fileName());
    e.size = total;
    e.modified = fi.lastModified();
    e.mode = 0600;
    e.sealed = true;
    e.file = fi.absoluteFilePath();
    m_entries << e;
    m_kind = Kind::Folder;
    return TCipherResult::Ok;
}

// `encrypted` means the protection of a Zip entry itself, while `sealed` marks a copy that Unlock
// deals with. For an encrypted backup the answer is meaningful after Unlock, when the entries are
// known.
bool TRestoreSource::NeedsPassword() const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [](const Entry &e) { return e.encrypted; });
}

// Tries the password on the first protected entry and trusts the result for the rest; an entry
// with a different password fails by itself in Extract. Without an archive the answer is false,
// and without protected entries it is true.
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
        // Reading one byte makes libzip really decode data. An empty entry has none, so opening it
        // has to be proof enough.
        const zip_int64_t r = zip_fread(f, probe, e.size > 0 ? 1 : 0);
        zip_fclose(f);
        return r >= 0;
    }
    return true;
}

// Deals with each entry by itself: a refused name or a failure is noted in the outcome and the
// loop goes on, while a false from `progress` ends it. Entries written before that stay in the
// target.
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
    if (!QDir().mkpath(target)) {
        out.errors << QStringLiteral("Cannot create the folder %1").arg(target);
        return out;
    }
    // The target itself may be reached through a link, as it is the user's choice; the ban on
    // links starts with the folders below it.
    Fd root(::open(QFile::encodeName(target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0) {
        out.errors << QStringLiteral("Cannot open the folder %1: %2").arg(target, systemError());
        return out;
    }
    // Sizes are summed beforehand so that progress has a fixed total. Numbers outside the list are
    // skipped here and in the main loop alike.
    qint64 total = 0, done = 0;
    for (int i : chosen)
        if (i >= 0 && i < m_entries.size())
            total += m_entries[i].size;
    // One buffer of 1 MiB serves all entries, and its size also sets how often a copy checks for
    // cancelling.
    QByteArray buffer(1 << 20, Qt::Uninitialized);

    for (int i : chosen) {
        if (i < 0 || i >= m_entries.size())
            continue;
        const Entry &e = m_entries[i];
        QStringList parts;
        if (!SafeParts(e.name, parts)) {
            out.refused << e.name;
            continue;
        }
        if (progress && !progress(done, total, e.name)) {
            out.aborted = true;
            return out;
        }
        QString why;
        // For a/b/c.txt the folders a and b are opened and c.txt is the leaf. For a folder entry
        // the leaf goes back on the list, so that openFolders creates it as well.
        const QString leaf = parts.takeLast();
        if (e.isDir)
            parts << leaf;
        Fd dir = openFolders(root, parts, &why);
        if (dir.get() < 0) {
            out.errors << QStringLiteral("%1: %2").arg(e.name, why);
            continue;
        }
        // openFolders has done all the work for a folder; it is not counted in `written`.
        if (e.isDir)
            continue;
        const QByteArray name = QFile::encodeName(leaf);
        // A leftover from an interrupted run would make the exclusive create below fail, so it is
        // removed first.
        const QByteArray part = name + ".vwpart";
        ::unlinkat(dir.get(), part.constData(), 0);
        // Sets rights and time through the descriptor while the file still has its temporary name.
        // The owner can read and write in any case and group and others get nothing: 0755 becomes
        // 0700, and 0444 becomes 0600.
        auto finishFile = [&e](int fd) {
            ::fchmod(fd, e.mode ? ((e.mode & 0700) | 0600) : 0600);
            if (e.modified.isValid()) {
                // The first value leaves the access time alone, the second sets the time of change
                // in whole seconds.
                const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(e.modified.toSecsSinceEpoch()), 0}};
                ::futimens(fd, times);
            }
        };

        if (e.sealed) {
            // An encrypted copy: written only once it has been authenticated whole.
            bool ok = false;
            Fd outFd(::openat(dir.get(), part.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (outFd.get() < 0)
                why = systemError();
            else if (!m_keys)
                why = QStringLiteral("the backup is encrypted and no passphrase was given");
            else {
                TDescriptorSink sink(outFd.get());
                const TCipherResult r = DecryptBackupFile(
                    e.file, sink, *m_keys,
                    [&](qint64 bytes) {
                        // `bytes` counts within this copy, so it is added to what earlier entries
                        // have done; `done` itself moves on once the copy has succeeded.
                        if (!progress || progress(done + bytes, total, e.name))
                            return true;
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
                // Renaming inside one folder replaces an older file in a single step, so the final
                // name does not show a half-written one.
                if (::renameat(dir.get(), part.constData(), dir.get(), name.constData()) != 0) {
                    ok = false;
                    why = systemError();
                }
            }
            // The unfinished file is removed before anything else, whether the copy failed or was
            // cancelled; `aborted` then tells the two apart.
            if (!ok) {
                ::unlinkat(dir.get(), part.constData(), 0);
                if (out.aborted)
                    return out;
                out.errors << QStringLiteral("%1: %2").arg(e.name, why);
                continue;
            }
            ++out.written;
            continue;
        }

        // The bytes come from the archive entry or the backup folder's file.
        zip_file_t *zf = nullptr;
        Fd in;
        QByteArray linkText;
        const QString sourcePath = m_kind == Kind::Folder ? e.file : QString();
        if (m_kind == Kind::Zip) {
            zf = e.encrypted ? zip_fopen_index_encrypted(m_zip, zip_uint64_t(e.index), 0, m_password.constData())
                             : zip_fopen_index(m_zip, zip_uint64_t(e.index), 0);
            if (!zf) {
                out.errors << QStringLiteral("%1: %2").arg(e.name, QString::fromLocal8Bit(zip_strerror(m_zip)));
                continue;
            }
        } else if (!e.isLink) {
            in = Fd(::open(QFile::encodeName(sourcePath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
            if (in.get() < 0) {
                out.errors << QStringLiteral("%1: %2").arg(e.name, systemError());
                continue;
            }
        }
        // Gives both sources the same contract: the number of bytes read, 0 at the end, negative
        // on an error.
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
        // A Zip archive keeps a link's target as the entry's contents, while a folder has a real
        // link to read. The new link is not followed by later entries, because openFolders refuses
        // links and files are created under a temporary name.
        if (e.isLink) {
            if (zf) {
                qint64 r;
                while ((r = readSome(buffer.data(), buffer.size())) > 0)
                    linkText.append(buffer.constData(), r);
                ok = r == 0;
            } else {
                // readlink adds no closing zero, so the length it returns has to be passed on.
                char raw[PATH_MAX];
                const ssize_t n = ::readlink(QFile::encodeName(sourcePath).constData(), raw, sizeof raw);
                ok = n >= 0;
                if (ok)
                    linkText = QByteArray(raw, int(n));
            }
            if (!ok)
                why = zf ? QString::fromLocal8Bit(zip_file_strerror(zf)) : systemError();
            else if (::symlinkat(linkText.constData(), dir.get(), part.constData()) != 0) {
                ok = false;
                why = systemError();
            }
        } else {
            // O_EXCL makes sure that the file is a new one and not something that already has this
            // name.
            Fd outFd(::openat(dir.get(), part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (outFd.get() < 0) {
                ok = false;
                why = systemError();
            }
            while (ok) {
                const qint64 r = readSome(buffer.data(), buffer.size());
                if (r < 0) {
                    ok = false;
                    why = zf ? QString::fromLocal8Bit(zip_file_strerror(zf)) : systemError();
                    break;
                }
                if (r == 0)
                    break;
                if (!writeAll(outFd.get(), buffer.constData(), r)) {
                    ok = false;
                    why = systemError();
                    break;
                }
                done += r;
                // Asked after each buffer, so a large file can be cancelled midway. Clearing `ok`
                // leads to the cleanup below, which removes the partial file and returns.
                if (progress && !progress(done, total, e.name)) {
                    out.aborted = true;
                    ok = false;
                    break;
                }
            }
            if (ok)
                finishFile(outFd.get());
        }
        // Closed after the error text has been fetched, since that text belongs to the open entry.
        if (zf)
            zip_fclose(zf);
        // Links and files both take their final name here; the output file has been closed by now.
        if (ok && ::renameat(dir.get(), part.constData(), dir.get(), name.constData()) != 0) {
            ok = false;
            why = systemError();
        }
        if (!ok) {
            ::unlinkat(dir.get(), part.constData(), 0);
            if (out.aborted)
                return out;
            out.errors << QStringLiteral("%1: %2").arg(e.name, why);
            continue;
        }
        ++out.written;
    }
    // The closing call has an empty name and its answer is ignored. `done` can be below `total`
    // here if entries were refused or failed.
    if (progress)
        progress(done, total, QString());
    return out;
}

// Restores a whole backup in one call without asking anything: a missing passphrase or password
// comes back as a status, so the caller can get it and call again. If opening or decrypting fails,
// the status stays as it was set up and `error` has the reason.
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
        // No entry is known during decryption, so progress is passed on with an empty name.
        // Extract counts from zero again with its own total.
        const TCipherResult r = source.Unlock(
            passphrase, [&](qint64 done, qint64 total) { return !progress || progress(done, total, QString()); }, &result.error);
        switch (r) {
        case TCipherResult::Ok:
            break;
        case TCipherResult::WrongPassphrase:
            result.status = TRestoreResult::WrongPassphrase;
            return result;
        case TCipherResult::Damaged:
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
    // Has to follow Unlock, because the entries of an encrypted archive are not listed before it.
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
    // Done means that the extraction was run. Entries that failed, were refused or were cut off by
    // cancelling are told by the outcome.
    result.status = TRestoreResult::Done;
    result.outcome = source.Extract({}, target, progress);
    return result;
}
