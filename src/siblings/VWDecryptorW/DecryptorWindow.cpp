/*
 * Decrypts a list of encrypted backup files into a target folder from a dialog. AddFile and
 * AddFolder collect pairs of source path and output name in m_files; decrypt() checks the input,
 * copies what it needs and hands the work to m_work. The worker opens the target once and calls
 * decryptBelow for each file, which writes through TDescriptorSink to a temporary file and renames
 * it on success. The worker never touches a widget itself: log lines and progress are queued to
 * the window. The second function given to Start unlocks the controls and logs the totals.
 */
#include "DecryptorWindow.h"

#include "model/BackupCipher.h"
#include "model/TextFormat.h"
#include "model/bmTranslator.h"
#include "platform/FileSystem.h"
#include "platform/FolderHandles.h"

#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <memory>
#include <unistd.h>

using namespace vw::crypto;

namespace {
// Push buttons in a dialog are auto-default, so Enter would press whichever has the focus. Turning
// this off leaves Enter to the one button that the constructor makes the default.
QPushButton *button(const QString &name, const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

// Decrypted bytes into a file open in the target folder.
class TDescriptorSink : public TPlainSink
{
public:
    // The descriptor is borrowed: decryptBelow opens it and closes it after the sink has been
    // used.
    explicit TDescriptorSink(int fd) : m_fd(fd) {}
    bool Begin(QString *error) override
    {
        // Truncating does not move the file position. Without the seek, a second Begin would write
        // after a gap of zero bytes.
        return (::ftruncate(m_fd, 0) == 0 && ::lseek(m_fd, 0, SEEK_SET) == 0) || fail(error);
    }
    bool Write(const char *data, qint64 size, QString *error) override
    {
        // write may take only part of the data: of 10000 bytes it may accept 4096, and the loop
        // goes on with the other 5904. An interrupted call is repeated, and a result of 0 counts
        // as an error so that the loop cannot spin forever.
        while (size > 0) {
            const ssize_t w = ::write(m_fd, data, size_t(size));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return fail(error);
            data += w;
            size -= w;
        }
        return true;
    }
    bool Commit(QString *error) override
    {
        // The data is flushed to disk before decryptBelow renames the file, so the final name does
        // not appear ahead of its contents. The mode is set first so that the flush comes after
        // it.
        return (::fchmod(m_fd, vw::platform::PrivateFileMode) == 0 && ::fsync(m_fd) == 0) || fail(error);
    }

private:
    // Must be called right after the failing system call, as another call could change errno. It
    // returns false so that it can end the || chains above.
    static bool fail(QString *error)
    {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    int m_fd;
};

// Decrypts `source` into the file `name` (its folders below `root` created, never through a
// link): written under a temporary name, renamed when it has been authenticated whole.
TCipherResult decryptBelow(int root, const QString &name, const QString &source, TKeyCache &keys,
                           const std::function<bool(qint64)> &progress, QString *error)
{
    // Empty parts are dropped, so a leading or doubled slash has no effect and the name is always
    // taken relative to root.
    QList<QByteArray> parts;
    for (const QByteArray &p : QFile::encodeName(name).split('/'))
        if (!p.isEmpty())
            parts << p;
    // A name with . or .. as a part is refused, since .. could lead out of the target folder.
    if (parts.isEmpty() || parts.contains("..") || parts.contains(".")) {
        *error = QStringLiteral("%1 is not a name below the folder").arg(name);
        return TCipherResult::Failed;
    }
    // For docs/2024/a.txt the folders are docs and 2024 and the leaf is a.txt; a bare file name
    // leaves no folders to open.
    const QByteArray leaf = parts.takeLast();
    const int dir = vw::platform::OpenFoldersBelow(root, parts, true, vw::platform::PrivateFolderMode, error);
    if (dir < 0) {
        *error = QStringLiteral("%1: %2").arg(name, *error);
        return TCipherResult::Failed;
    }
    QByteArray temporary;
    // The temporary file is made in the same folder as the final one, because a rename works only
    // within one file system. If it cannot be created, r stays Failed and only dir is left to
    // close.
    const int fd = vw::platform::CreateTemporaryIn(dir, temporary, error);
    TCipherResult r = TCipherResult::Failed;
    if (fd >= 0) {
        TDescriptorSink sink(fd);
        r = DecryptBackupFile(source, sink, keys, progress, error);
        ::close(fd);
        // The rename replaces an existing file of that name in one step. It happens only after Ok,
        // so a wrong passphrase or damaged source leaves the earlier file untouched.
        if (r == TCipherResult::Ok && ::renameat(dir, temporary.constData(), dir, leaf.constData()) != 0) {
            *error = QStringLiteral("%1: %2").arg(name, QString::fromLocal8Bit(std::strerror(errno)));
            r = TCipherResult::Failed;
        }
        // This also covers a failed rename, which has just set r to Failed, so no temporary file
        // is left under either outcome.
        if (r != TCipherResult::Ok)
            ::unlinkat(dir, temporary.constData(), 0);
    }
    ::close(dir);
    return r;
}

// A name that consists of the suffix alone is kept, as removing it would leave an empty name.
QString withoutSuffix(QString name)
{
    const QString suffix = QString::fromUtf16(EncryptedSuffix);
    if (name.endsWith(suffix) && name.size() > suffix.size())
        name.chop(suffix.size());
    return name;
}
} // namespace

Tform_Decryptor::Tform_Decryptor(TTranslator &translator, bool errorsOnly, QWidget *parent)
    : QDialog(parent), m_tr(translator), m_errorsOnly(errorsOnly)
{
    setObjectName(u"form_Decryptor"_qs);
    setWindowTitle(m_tr.InterfaceText(823));
    lv_Files = new QListWidget(this);
    lv_Files->setObjectName(u"lv_Files"_qs);
    b_AddFiles = button(u"b_AddFiles"_qs, m_tr.InterfaceText(824), this);
    b_AddFolder = button(u"b_AddFolder"_qs, m_tr.InterfaceText(825), this);
    e_Target = new QLineEdit(this);
    e_Target->setObjectName(u"e_Target"_qs);
    b_Target = button(u"b_Target"_qs, m_tr.InterfaceText(816), this);
    e_Passphrase = new QLineEdit(this);
    e_Passphrase->setObjectName(u"e_Passphrase"_qs);
    e_Passphrase->setEchoMode(QLineEdit::Password);
    b_Decrypt = button(u"b_Decrypt"_qs, m_tr.InterfaceText(827), this);
    b_Decrypt->setDefault(true);
    pb_Progress = new QProgressBar(this);
    pb_Progress->setObjectName(u"pb_Progress"_qs);
    // The range matches the thousandths that decrypt() computes.
    pb_Progress->setRange(0, 1000);
    pb_Progress->setValue(0);
    b_Close = button(u"b_Close"_qs, m_tr.InterfaceText(828), this);
    m_Log = new QPlainTextEdit(this);
    m_Log->setObjectName(u"m_Log"_qs);
    m_Log->setReadOnly(true);

    auto *adds = new QVBoxLayout;
    adds->addWidget(b_AddFiles);
    adds->addWidget(b_AddFolder);
    adds->addStretch(1);
    auto *files = new QHBoxLayout;
    files->addWidget(lv_Files, 1);
    files->addLayout(adds);
    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(m_tr.InterfaceText(815), this), 0, 0);
    grid->addWidget(e_Target, 0, 1);
    grid->addWidget(b_Target, 0, 2);
    grid->addWidget(new QLabel(m_tr.InterfaceText(826), this), 1, 0);
    grid->addWidget(e_Passphrase, 1, 1);
    auto *actions = new QHBoxLayout;
    actions->addWidget(pb_Progress, 1);
    actions->addWidget(b_Decrypt);
    actions->addWidget(b_Close);
    auto *top = new QVBoxLayout(this);
    top->addLayout(files, 2);
    top->addLayout(grid);
    top->addLayout(actions);
    top->addWidget(m_Log, 1);
    resize(640, 460);

    connect(b_AddFiles, &QPushButton::clicked, this, [this] {
        for (const QString &f : QFileDialog::getOpenFileNames(this, m_tr.InterfaceText(823), QString(), u"*.vwenc;;*"_qs))
            AddFile(f);
    });
    connect(b_AddFolder, &QPushButton::clicked, this, [this] {
        const QString d = QFileDialog::getExistingDirectory(this, m_tr.InterfaceText(823));
        if (!d.isEmpty())
            AddFolder(d);
    });
    connect(b_Target, &QPushButton::clicked, this, [this] {
        const QString d = QFileDialog::getExistingDirectory(this, m_tr.InterfaceText(815), e_Target->text());
        if (!d.isEmpty())
            e_Target->setText(d);
    });
    connect(b_Decrypt, &QPushButton::clicked, this, [this] { decrypt(); });
    // Goes through reject(), so the same button cancels while the worker runs and closes the
    // window otherwise.
    connect(b_Close, &QPushButton::clicked, this, [this] { reject(); });
    setBusy(false);
}

Tform_Decryptor::~Tform_Decryptor()
{
    // Done in the destructor's body, while the members that the worker reads through this still
    // exist.
    m_work.Close();
}

void Tform_Decryptor::reject()
{
    // While busy, Close (and Escape) cancel; the window stays until the worker has stopped.
    if (m_work.Busy()) {
        m_work.Cancel();
        return;
    }
    QDialog::reject();
}

// Only the file name is kept, so the result lands directly in the target folder, whatever folder
// the source came from.
void Tform_Decryptor::AddFile(const QString &path)
{
    m_files.append({path, withoutSuffix(QFileInfo(path).fileName())});
    lv_Files->addItem(path);
}

// The output name keeps the path relative to the chosen folder, so its subfolders are rebuilt
// below the target: x/y plus the suffix becomes x/y. Hidden files are included, and linked folders
// are not entered.
void Tform_Decryptor::AddFolder(const QString &path)
{
    const QDir root(path);
    QStringList found;
    QDirIterator it(path, {u"*"_qs + QString::fromUtf16(EncryptedSuffix)}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    // The iterator promises no order; sorting gives the list and the run a stable one.
    found.sort();
    for (const QString &f : found) {
        m_files.append({f, withoutSuffix(root.relativeFilePath(f))});
        lv_Files->addItem(f);
    }
}

void Tform_Decryptor::log(const QString &line)
{
    m_Log->appendPlainText(line);
}

// Locks the inputs during a run, so the buttons cannot add files and the count logged at the end
// still matches. b_Close stays enabled because it is the way to cancel; only its text changes.
void Tform_Decryptor::setBusy(bool busy)
{
    for (QWidget *w : {static_cast<QWidget *>(b_AddFiles), static_cast<QWidget *>(b_AddFolder),
                       static_cast<QWidget *>(e_Target), static_cast<QWidget *>(b_Target),
                       static_cast<QWidget *>(e_Passphrase), static_cast<QWidget *>(b_Decrypt)})
        w->setEnabled(!busy);
    b_Close->setText(busy ? m_tr.InterfaceText(819) : m_tr.InterfaceText(828));
}

void Tform_Decryptor::decrypt()
{
    if (m_work.Busy())
        return;
    if (m_files.isEmpty()) {
        log(m_tr.Message(752));
        return;
    }
    const QString target = e_Target->text().trimmed();
    if (target.isEmpty()) {
        log(m_tr.Message(742));
        return;
    }
    // The passphrase is tested and used untrimmed, unlike the target, because spaces may be part
    // of it.
    if (e_Passphrase->text().isEmpty()) {
        log(m_tr.Message(751));
        return;
    }
    pb_Progress->setValue(0);
    setBusy(true);
    struct Report
    {
        QString line;
        bool error;
    };
    // Filled by the worker and read by the finishing function; the shared pointer keeps it alive
    // for both.
    struct Counts
    {
        int done = 0;
        qint64 total = 0;   // bytes of all the files
        qint64 written = 0; // bytes of the files decrypted
    };
    auto counts = std::make_shared<Counts>();
    // The list and the passphrase are copied here because widgets may be used only from the
    // window's own thread.
    const auto files = m_files;
    const QString passphrase = e_Passphrase->text();
    m_work.Start([this, files, target, passphrase, counts](const vw::ui::TJobControl &job) {
        TKeyCache keys(passphrase);
        qint64 total = 0, finished = 0;
        // Sizes of the encrypted sources, so progress is measured in bytes read, not bytes
        // produced.
        for (const auto &f : files)
            total += QFileInfo(f.first).size();
        counts->total = total;
        int lastShown = -1;
        // The folder is opened once; below it no link is followed. A link on the way to it
        // counts only when this user or root made it.
        QString rootError;
        const int root = vw::platform::OpenTrustedFolder(target, true, vw::platform::PrivateFolderMode, &rootError);
        // Returning here leaves done and written at 0, so the finishing function still runs its
        // summary, with no file decrypted and an empty bar.
        if (root < 0) {
            QMetaObject::invokeMethod(this, [this, line = FormatMessage(m_tr, 741, rootError)] { log(line); },
                                      Qt::QueuedConnection);
            return;
        }
        const auto closeRoot = qScopeGuard([root] { ::close(root); });
        for (const auto &f : files) {
            if (job.Cancelled())
                break;
            const QString out = QDir(target).filePath(f.second);
            QString error;
            // With 3000000 bytes finished, 1000000 of this file done and a total of 8000000, the
            // value is 500. It is queued only when it changes, which keeps a large file from
            // flooding the window with events. The result tells the decryption whether to go on.
            const auto progress = [&](qint64 bytes) {
                const int value = total > 0 ? int((finished + bytes) * 1000 / total) : 1000;
                if (value != lastShown) {
                    lastShown = value;
                    QMetaObject::invokeMethod(this, [this, value] { pb_Progress->setValue(value); }, Qt::QueuedConnection);
                }
                return !job.Cancelled();
            };
            const TCipherResult r = decryptBelow(root, f.second, f.first, keys, progress, &error);
            const qint64 size = QFileInfo(f.first).size();
            // Advances for failed files too, so the next file's progress starts at the right
            // place.
            finished += size;
            Report rep{QString(), true};
            switch (r) {
            case TCipherResult::Ok:
                ++counts->done;
                // Only this sum sets the bar at the end: 6000000 written of 8000000 gives 750,
                // even if failed files had carried the progress to 1000.
                counts->written += size;
                rep = {FormatMessage(m_tr, 743, out), false};
                break;
            case TCipherResult::Aborted:
                // No line for the interrupted file; the finishing function logs the cancellation
                // once.
                continue;
            case TCipherResult::WrongPassphrase:
                rep.line = FormatMessage(m_tr, 744, f.first);
                break;
            case TCipherResult::Damaged:
                rep.line = FormatMessage(m_tr, 745, f.first);
                break;
            case TCipherResult::NotEncrypted:
                rep.line = FormatMessage(m_tr, 746, f.first);
                break;
            default:
                // The remaining results show the error text from decryptBelow, while the cases
                // above name the source file.
                rep.line = FormatMessage(m_tr, 741, error);
                break;
            }
            // Leaves out the success lines only; failures and the closing summary are still
            // logged.
            if (!rep.error && m_errorsOnly)
                continue;
            QMetaObject::invokeMethod(this, [this, rep] { log(rep.line); }, Qt::QueuedConnection);
        }
    }, [this, counts] {
        setBusy(false);
        if (m_work.CancelRequested())
            log(m_tr.Message(739));
        // The bar ends at the share of the files written: full only when all of them were.
        pb_Progress->setValue(counts->total > 0 ? int(counts->written * 1000 / counts->total)
                                                : (counts->done == m_files.size() ? 1000 : 0));
        log(FormatMessage(m_tr, 747, counts->done, int(m_files.size())));
    });
}
