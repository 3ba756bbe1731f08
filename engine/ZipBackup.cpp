/*
 * Adds files and symbolic links to a new or existing Zip archive through libzip. Open attaches the
 * archive through a source of its own, Add only queues entries, and Commit does the work: inside
 * zip_close libzip calls back to read each queued file and to write the new archive. The callbacks
 * hold raw pointers to the queued Source objects, so these must outlive the libzip handle. A
 * failed read or a cancel request leaves the callback as an error, makes zip_close fail and is
 * turned by Commit into its result.
 */
#include "engine/ZipBackup.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vw::engine {

// One file of the archive, read only while the archive is written.
struct TZipBackup::Source
{
    TZipBackup *owner = nullptr;
    int index = 0;
    QByteArray path;
    QByteArray linkTarget; // a symbolic link's entry holds its text
    int fd = -1;
    qint64 done = 0;
    struct stat st {};
    zip_error_t error {};
};

struct SourceAccess
{
    // A refusal by the progress function is remembered in m_aborted, so that Commit can tell a
    // cancelled run from a failed one.
    static bool progress(TZipBackup &z, int index, qint64 done)
    {
        if (z.m_progress && !z.m_progress(index, done)) {
            z.m_aborted = true;
            return false;
        }
        return true;
    }
    static void readError(TZipBackup &z, const QString &text)
    {
        // The first failure wins: its text names the file and the system's reason, which Commit
        // prefers to libzip's own message.
        if (z.m_readError.isEmpty())
            z.m_readError = text;
    }
};

namespace {

QString zipErrorText(zip_t *z)
{
    return QString::fromLocal8Bit(zip_strerror(z));
}

zip_int64_t sourceCallback(void *userdata, void *data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto *s = static_cast<TZipBackup::Source *>(userdata);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        // O_NOFOLLOW refuses a link that has taken the file's place since Add, and O_NONBLOCK
        // keeps the open from hanging on a FIFO. That flag is cleared again afterwards, so that
        // reads block as usual.
        s->fd = ::open(s->path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
        if (s->fd < 0) {
            SourceAccess::readError(*s->owner, QStringLiteral("Cannot open %1: %2")
                                                   .arg(QFile::decodeName(s->path), QString::fromLocal8Bit(std::strerror(errno))));
            zip_error_set(&s->error, ZIP_ER_OPEN, errno);
            return -1;
        }
        ::fcntl(s->fd, F_SETFL, ::fcntl(s->fd, F_GETFL) & ~O_NONBLOCK);
        s->done = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        ssize_t r;
        do {
            r = ::read(s->fd, data, len);
        } while (r < 0 && errno == EINTR);
        if (r < 0) {
            SourceAccess::readError(*s->owner, QStringLiteral("Cannot read %1: %2")
                                                   .arg(QFile::decodeName(s->path), QString::fromLocal8Bit(std::strerror(errno))));
            zip_error_set(&s->error, ZIP_ER_READ, errno);
            return -1;
        }
        s->done += r;
        if (!SourceAccess::progress(*s->owner, s->index, s->done)) {
            zip_error_set(&s->error, ZIP_ER_CANCELLED, 0);
            return -1;
        }
        return r;
    }
    case ZIP_SOURCE_CLOSE:
        if (s->fd >= 0)
            ::close(s->fd);
        s->fd = -1;
        return 0;
    case ZIP_SOURCE_STAT: {
        auto *zs = static_cast<zip_stat_t *>(data);
        zip_stat_init(zs);
        // Taken from the lstat in Add, so libzip can ask for it without an open descriptor.
        zs->mtime = s->st.st_mtim.tv_sec;
        zs->size = zip_uint64_t(s->st.st_size);
        zs->valid |= ZIP_STAT_MTIME | ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->error, data, len);
    // The Source is not deleted here, unlike the ArchiveFile below, because m_sources owns it.
    case ZIP_SOURCE_FREE:
        if (s->fd >= 0)
            ::close(s->fd);
        s->fd = -1;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
    default:
        zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// The archive's own file. libzip would write a new archive with the umask's mode; through this
// source it is written as every file of the programs is (TFileReplacement): private, synced,
// renamed over the old archive when complete.
struct ArchiveFile
{
    QString path;      // as the task names it
    QByteArray target; // the file written (WriteTarget)
    int fd = -1;       // the archive as it was, for reading its entries
    vw::platform::TFileReplacement out;
    zip_error_t error {};
};

// Old and new archive are kept apart: reading, seeking and telling use `fd`, their write
// counterparts the descriptor of `out`. libzip can thus copy kept entries from the old file while
// the new one is being written.
zip_int64_t archiveCallback(void *userdata, void *data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto *a = static_cast<ArchiveFile *>(userdata);
    // The default for `sys` is evaluated at each call, so fail(code) records the errno standing at
    // that moment.
    auto fail = [a](int code, int sys = errno) {
        zip_error_set(&a->error, code, sys);
        return zip_int64_t(-1);
    };
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        a->fd = ::open(a->target.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        return a->fd < 0 ? fail(ZIP_ER_OPEN) : 0;
    case ZIP_SOURCE_READ: {
        ssize_t r;
        do {
            r = ::read(a->fd, data, len);
        } while (r < 0 && errno == EINTR);
        return r < 0 ? fail(ZIP_ER_READ) : zip_int64_t(r);
    }
    case ZIP_SOURCE_SEEK:
    case ZIP_SOURCE_SEEK_WRITE: {
        const auto *args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &a->error);
        if (!args)
            return -1;
        const int fd = cmd == ZIP_SOURCE_SEEK ? a->fd : a->out.Descriptor();
        return ::lseek(fd, off_t(args->offset), args->whence) < 0 ? fail(ZIP_ER_SEEK) : 0;
    }
    case ZIP_SOURCE_TELL:
    case ZIP_SOURCE_TELL_WRITE: {
        const off_t at = ::lseek(cmd == ZIP_SOURCE_TELL ? a->fd : a->out.Descriptor(), 0, SEEK_CUR);
        return at < 0 ? fail(ZIP_ER_TELL) : zip_int64_t(at);
    }
    case ZIP_SOURCE_CLOSE:
        if (a->fd >= 0)
            ::close(a->fd);
        a->fd = -1;
        return 0;
    case ZIP_SOURCE_STAT: {
        struct stat st {};
        // libzip recognises an archive that does not exist yet by ZIP_ER_READ together with
        // ENOENT; with another code here, ZIP_CREATE could not start a new one.
        if (::stat(a->target.constData(), &st) != 0)
            return fail(ZIP_ER_READ); // ENOENT: a new archive
        auto *zs = static_cast<zip_stat_t *>(data);
        zip_stat_init(zs);
        zs->size = zip_uint64_t(st.st_size);
        zs->mtime = st.st_mtim.tv_sec;
        zs->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_BEGIN_WRITE:
        return a->out.Begin(a->path) ? 0 : fail(ZIP_ER_TMPOPEN);
    case ZIP_SOURCE_WRITE: {
        const char *p = static_cast<const char *>(data);
        zip_uint64_t left = len;
        while (left > 0) {
            const ssize_t w = ::write(a->out.Descriptor(), p, size_t(left));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return fail(ZIP_ER_WRITE);
            }
            p += w;
            left -= zip_uint64_t(w);
        }
        return zip_int64_t(len);
    }
    case ZIP_SOURCE_COMMIT_WRITE:
        return a->out.Commit() ? 0 : fail(ZIP_ER_WRITE);
    case ZIP_SOURCE_ROLLBACK_WRITE:
        a->out.Abort();
        return 0;
    case ZIP_SOURCE_REMOVE:
        // libzip asks for removal when closing leaves no entries. A file that is already gone
        // counts as removed.
        return ::unlink(a->target.constData()) != 0 && errno != ENOENT ? fail(ZIP_ER_REMOVE) : 0;
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&a->error, data, len);
    case ZIP_SOURCE_FREE:
        if (a->fd >= 0)
            ::close(a->fd);
        zip_error_fini(&a->error);
        delete a;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_WRITABLE;
    default:
        return fail(ZIP_ER_OPNOTSUPP, 0);
    }
}

int cancelCallback(zip_t *, void *ud)
{
    return static_cast<bool *>(ud)[0] ? 1 : 0;
}

// A plain ending is compared, with no dot added: ".mp3" matches "A.MP3", while "mp3" would match
// "songmp3" too. Blank items are skipped, as every name ends with an empty string.
bool stored(const QString &name, const QStringList &extensions)
{
    for (const QString &e : extensions) {
        const QString ext = e.trimmed();
        if (!ext.isEmpty() && name.endsWith(ext, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

TZipBackup::TZipBackup() = default;

TZipBackup::~TZipBackup()
{
    Discard();
}

bool TZipBackup::Open(const QString &path, const TZipOptions &options, QString *error)
{
    Discard();
    m_path = path;
    m_options = options;
    QString target;
    if (!vw::platform::WriteTarget(path, target, error))
        return false;
    auto *file = new ArchiveFile;
    file->path = path;
    file->target = QFile::encodeName(target);
    zip_error_init(&file->error);
    zip_error_t e;
    zip_error_init(&e);
    zip_source_t *src = zip_source_function_create(archiveCallback, file, &e);
    // Who frees `file` depends on how far this got: without a source it is deleted by hand; with
    // one, zip_source_free does it through ZIP_SOURCE_FREE; after a successful open the archive
    // handle owns the source.
    if (!src) {
        zip_error_fini(&file->error);
        delete file;
    } else if (!(m_zip = zip_open_from_source(src, ZIP_CREATE, &e))) {
        zip_source_free(src); // frees the file too
    }
    if (!m_zip) {
        if (error)
            *error = QStringLiteral("Cannot open the archive %1: %2").arg(path, QString::fromLocal8Bit(zip_error_strerror(&e)));
        zip_error_fini(&e);
        return false;
    }
    zip_error_fini(&e);
    if (!options.comment.isEmpty()) {
        // The Zip format stores the comment's length in 16 bits, so at most 65535 bytes fit.
        const QByteArray c = options.comment.toUtf8().left(65535);
        zip_set_archive_comment(m_zip, c.constData(), zip_uint16_t(c.size()));
    }
    return true;
}

bool TZipBackup::Add(const TSelectedFile &file, QString *error)
{
    if (!m_zip)
        return false;
    auto src = std::make_unique<Source>();
    src->owner = this;
    // Taken before the file is appended below, so it is the position the file will get in m_files;
    // a failed Add appends nothing and leaves no gap.
    src->index = int(m_files.size());
    src->path = QFile::encodeName(file.sourcePath);
    // Links are stored as links: never followed.
    errno = 0;
    // errno was cleared just before, so 0 here means that lstat worked but found another kind of
    // file than the selection recorded.
    if (::lstat(src->path.constData(), &src->st) != 0 || !(file.isLink ? S_ISLNK(src->st.st_mode) : S_ISREG(src->st.st_mode))) {
        if (error)
            *error = QStringLiteral("Cannot read %1: %2")
                         .arg(file.sourcePath, errno != 0 ? QString::fromLocal8Bit(std::strerror(errno)) : u"it has changed"_qs);
        return false;
    }
    zip_error_init(&src->error);
    zip_source_t *zs = nullptr;
    if (file.isLink) {
        src->linkTarget = QFile::encodeName(file.linkTarget);
        // The last argument 0 means libzip keeps only the pointer, so linkTarget must stay
        // unchanged until the archive is closed.
        zs = zip_source_buffer(m_zip, src->linkTarget.constData(), zip_uint64_t(src->linkTarget.size()), 0);
    } else {
        zs = zip_source_function(m_zip, sourceCallback, src.get());
    }
    if (!zs) {
        if (error)
            *error = zipErrorText(m_zip);
        return false;
    }
    const QByteArray name = file.relativePath.toUtf8();
    const zip_int64_t idx = zip_file_add(m_zip, name.constData(), zs, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    // On success the archive has taken over `zs`; on failure it is still ours and has to be freed.
    if (idx < 0) {
        zip_source_free(zs);
        if (error)
            *error = QStringLiteral("Cannot add %1 to the archive: %2").arg(file.relativePath, zipErrorText(m_zip));
        return false;
    }
    const auto u = zip_uint64_t(idx);
    if (m_options.level <= 0 || stored(file.relativePath, m_options.storedExtensions))
        zip_set_file_compression(m_zip, u, ZIP_CM_STORE, 0);
    else
        zip_set_file_compression(m_zip, u, ZIP_CM_DEFLATE, zip_uint32_t(qBound(1, m_options.level, 9)));
    // Unix modes belong in the upper 16 bits of the attributes. A link gives 0120777, which is
    // 0xA1FF, shifted to 0xA1FF0000; a regular file with mode 0644 gives 0x81A40000.
    if (file.isLink)
        zip_file_set_external_attributes(m_zip, u, 0, ZIP_OPSYS_UNIX, zip_uint32_t(S_IFLNK | 0777) << 16);
    else if (m_options.keepPermissions)
        zip_file_set_external_attributes(m_zip, u, 0, ZIP_OPSYS_UNIX,
                                         zip_uint32_t((src->st.st_mode & 0xFFFF) | S_IFREG) << 16);
    zip_file_set_mtime(m_zip, u, src->st.st_mtim.tv_sec, 0);
    // Encryption is set on this entry alone; entries already in the archive that are not replaced
    // keep the state they had.
    if (!m_options.password.isEmpty()) {
        const QByteArray pw = m_options.password.toUtf8();
        if (zip_file_set_encryption(m_zip, u, ZIP_EM_AES_256, pw.constData()) != 0) {
            if (error)
                *error = QStringLiteral("Cannot protect the archive: %1").arg(zipErrorText(m_zip));
            zip_delete(m_zip, u);
            return false;
        }
    }
    m_files.push_back(file);
    m_sources.push_back(std::move(src));
    return true;
}

TCopyResult TZipBackup::Commit(const std::function<bool(int, qint64)> &progress, QString *error)
{
    if (!m_zip)
        return TCopyResult::Failed;
    m_progress = progress;
    m_aborted = false;
    m_readError.clear();
    zip_register_cancel_callback_with_state(m_zip, cancelCallback, nullptr, &m_aborted);
    // All reading of file contents and writing of the archive happens inside this call, which is
    // why the progress function and the flags are set up first. On success libzip frees the
    // handle, so the pointer is only cleared; on failure the handle stays valid and Discard has to
    // release it.
    if (zip_close(m_zip) == 0) {
        m_zip = nullptr;
        m_sources.clear();
        // The file may rightly be missing, since libzip writes none for an archive without
        // entries.
        if (m_options.verify && QFileInfo::exists(m_path) && !Verify(m_path, m_options.password, error))
            return TCopyResult::Failed;
        return TCopyResult::Ok;
    }
    // The message must be fetched before Discard, as zipErrorText needs the open handle.
    if (error)
        *error = !m_readError.isEmpty() ? m_readError
                                         : QStringLiteral("Cannot write the archive %1: %2").arg(m_path, zipErrorText(m_zip));
    const bool aborted = m_aborted;
    Discard();
    return aborted ? TCopyResult::Aborted : TCopyResult::Failed;
}

void TZipBackup::Discard()
{
    // The handle goes first: zip_discard frees the sources, whose callbacks still use the objects
    // in m_sources.
    if (m_zip)
        zip_discard(m_zip);
    m_zip = nullptr;
    m_sources.clear();
    m_files.clear();
}

bool TZipBackup::Verify(const QString &path, const QString &password, QString *error)
{
    int code = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!z) {
        if (error)
            *error = QStringLiteral("The archive %1 cannot be read back").arg(path);
        return false;
    }
    if (!password.isEmpty())
        zip_set_default_password(z, password.toUtf8().constData());
    bool ok = true;
    char buf[65536];
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; ok && i < n; ++i) {
        zip_file_t *f = zip_fopen_index(z, zip_uint64_t(i), 0);
        if (!f) {
            ok = false;
            break;
        }
        zip_int64_t r;
        // The data is thrown away; reading to the end matters, because libzip compares the
        // checksum only there and reports a mismatch as a negative result.
        while ((r = zip_fread(f, buf, sizeof buf)) > 0) {
        }
        if (r < 0)
            ok = false;
        zip_fclose(f);
    }
    if (!ok && error)
        *error = QStringLiteral("The archive %1 failed its check: %2").arg(path, zipErrorText(z));
    zip_discard(z);
    return ok;
}

} // namespace vw::engine
