/*
 * Runs the window that lists a backup and extracts it. The long steps are jobs on m_work: one
 * function does the work on the worker, a second then shows the result in the widgets. OpenBackup
 * leads to showEntries, straight or through askPassphrase and unlock, and an opening that fails
 * ends in notOpened. extract then works on the source that was left open. m_source is shared
 * without a lock, so the window's code reads it before a job starts or after it has ended, not in
 * between.
 */
#include "DecompressorWindow.h"

#include "model/BackupCipher.h"
#include "model/KesCommonW.h"
#include "model/TextFormat.h"
#include "model/bmTranslator.h"
#include "ui/KesDialogsW.h"
#include "ui/interface_InputBox.h"

#include <QCloseEvent>
#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// The object name is what findChild and style sheets find the button by.
QPushButton *button(const QString &name, const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}
} // namespace

// Qt::Window keeps this a window of its own even with a parent. The widgets are its children, so
// Qt deletes them with it.
Tform_Decompressor::Tform_Decompressor(TTranslator &translator, QWidget *parent)
    : QWidget(parent, Qt::Window), m_tr(translator)
{
    setObjectName(u"form_Decompressor"_qs);
    setWindowTitle(m_tr.InterfaceText(810));
    e_Archive = new QLineEdit(this);
    e_Archive->setObjectName(u"e_Archive"_qs);
    b_OpenArchive = button(u"b_OpenArchive"_qs, m_tr.InterfaceText(811), this);
    b_OpenFolder = button(u"b_OpenFolder"_qs, m_tr.InterfaceText(812), this);
    e_Password = new QLineEdit(this);
    e_Password->setObjectName(u"e_Password"_qs);
    e_Password->setEchoMode(QLineEdit::Password);
    lv_Files = new QTreeWidget(this);
    lv_Files->setObjectName(u"lv_Files"_qs);
    lv_Files->setRootIsDecorated(false);
    lv_Files->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lv_Files->setHeaderLabels({m_tr.InterfaceText(820), m_tr.InterfaceText(821), m_tr.InterfaceText(822)});
    lv_Files->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    e_Target = new QLineEdit(this);
    e_Target->setObjectName(u"e_Target"_qs);
    b_Target = button(u"b_Target"_qs, m_tr.InterfaceText(816), this);
    b_ExtractAll = button(u"b_ExtractAll"_qs, m_tr.InterfaceText(817), this);
    b_ExtractSelected = button(u"b_ExtractSelected"_qs, m_tr.InterfaceText(818), this);
    pb_Progress = new QProgressBar(this);
    pb_Progress->setObjectName(u"pb_Progress"_qs);
    // In thousandths: unlock and extract post done * 1000 / total.
    pb_Progress->setRange(0, 1000);
    pb_Progress->setValue(0);
    b_Cancel = button(u"b_Cancel"_qs, m_tr.InterfaceText(819), this);
    b_Cancel->setEnabled(false);
    l_Status = new QLabel(this);
    l_Status->setObjectName(u"l_Status"_qs);
    l_Status->setWordWrap(true);

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(m_tr.InterfaceText(813), this), 0, 0);
    grid->addWidget(e_Archive, 0, 1);
    auto *opens = new QHBoxLayout;
    opens->addWidget(b_OpenArchive);
    opens->addWidget(b_OpenFolder);
    grid->addLayout(opens, 0, 2);
    grid->addWidget(new QLabel(m_tr.InterfaceText(814), this), 1, 0);
    grid->addWidget(e_Password, 1, 1);
    grid->addWidget(new QLabel(m_tr.InterfaceText(815), this), 2, 0);
    grid->addWidget(e_Target, 2, 1);
    grid->addWidget(b_Target, 2, 2);
    auto *actions = new QHBoxLayout;
    actions->addWidget(pb_Progress, 1);
    actions->addWidget(b_ExtractAll);
    actions->addWidget(b_ExtractSelected);
    actions->addWidget(b_Cancel);
    auto *top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addWidget(lv_Files, 1);
    top->addLayout(actions);
    top->addWidget(l_Status);
    resize(720, 480);

    connect(b_OpenArchive, &QPushButton::clicked, this, &Tform_Decompressor::chooseArchive);
    connect(b_OpenFolder, &QPushButton::clicked, this, &Tform_Decompressor::chooseFolder);
    connect(b_Target, &QPushButton::clicked, this, &Tform_Decompressor::chooseTarget);
    connect(b_ExtractAll, &QPushButton::clicked, this, [this] { extract(false); });
    connect(b_ExtractSelected, &QPushButton::clicked, this, [this] { extract(true); });
    // Cancel only asks. A running unlock or extraction sees it at its next progress call, which
    // then returns false.
    connect(b_Cancel, &QPushButton::clicked, this, [this] { m_work.Cancel(); });
    connect(e_Archive, &QLineEdit::returnPressed, this, [this] {
        const QString path = e_Archive->text().trimmed();
        if (!path.isEmpty())
            OpenBackup(path);
    });
    // After a missing or wrong password the source has been closed, so Return here opens the same
    // backup again from the start with the new password.
    connect(e_Password, &QLineEdit::returnPressed, this, [this] {
        if (!e_Archive->text().isEmpty())
            OpenBackup(e_Archive->text());
    });
    // Goes through the buttons and fields, so all of them must exist by now.
    setBusy(false);
}

Tform_Decompressor::~Tform_Decompressor()
{
    // A job may still be using m_source and m_log, so the worker is closed while every member is
    // alive.
    m_work.Close();
}

void Tform_Decompressor::closeEvent(QCloseEvent *event)
{
    if (m_work.Busy()) {
        // The worker stops at its next piece; the window closes when it has.
        m_work.Cancel();
        // workerEnded reads this flag and closes the window then. Ignoring the event keeps the
        // window open for the job's ending.
        m_closeWhenIdle = true;
        event->ignore();
        return;
    }
    event->accept();
}

void Tform_Decompressor::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Placed at the first show only: a window that was moved, hidden and shown again stays where
    // the user put it.
    if (m_placed)
        return;
    m_placed = true;
    // Centred on the window that opened it, else on its screen.
    const QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    QScreen *screen = owner ? owner->screen() : this->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QRect frame = frameGeometry();
    frame.moveCenter(owner ? owner->frameGeometry().center() : area.center());
    // Whole on the screen where it fits.
    frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() - frame.width() + 1)));
    // bottom() is the last row inside the area, hence the + 1. With rows 0 to 1079 and a frame 500
    // high the top is at most 580, so 700 becomes 580. A frame 1200 high would get -120, and the
    // outer max makes that 0, so the title bar stays in reach.
    frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() - frame.height() + 1)));
    move(frame.topLeft());
}

// Comes first in the ending of each job, so the fields are enabled again before the result is
// handled; showEntries could not give the focus to a disabled password field. The close is queued,
// so it is not run inside the ending that called this.
void Tform_Decompressor::workerEnded()
{
    setBusy(false);
    if (m_closeWhenIdle)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void Tform_Decompressor::showStatus(const QString &text)
{
    l_Status->setText(text);
}

bool Tform_Decompressor::OpenBackup(const QString &path)
{
    // One job at a time: the worker may be using m_source, which a new opening would replace.
    if (m_work.Busy())
        return false;
    lv_Files->clear();
    showStatus(QString()); // nothing of the backup shown before
    pb_Progress->setValue(0);
    // The path may come from a dialog or a caller. notOpened logs this text and the password
    // field's Return opens it again.
    e_Archive->setText(path);
    setBusy(true);
    // A folder is walked and an archive's directory read: on the worker.
    auto error = std::make_shared<QString>();
    // Shared pointers, since this function returns while the job still needs a place for its
    // results.
    auto opened = std::make_shared<bool>(false);
    m_work.Start([this, path, error, opened] { *opened = m_source.Open(path, error.get()); },
                 [this, path, error, opened] {
                     workerEnded();
                     if (!*opened)
                         notOpened(FormatMessage(m_tr, 737, path, *error));
                     else if (m_source.NeedsPassphrase())
                         askPassphrase();
                     else
                         showEntries();
                 });
    return true;
}

// Ends an opening that failed, whatever the stage, and returns false so that a caller can pass it
// on.
bool Tform_Decompressor::notOpened(const QString &status)
{
    // Posted, not written here: this runs on the window's thread, and writing may wait for another
    // process's lock on the log.
    m_log.Post({TLogLine{true, QStringLiteral("%1: %2").arg(e_Archive->text(), status)}});
    m_source.Close();
    showStatus(status);
    // Needed although workerEnded has called it already: the source was still open then, and
    // setBusy sets the Extract buttons by the source's kind. It has to follow Close.
    setBusy(false);
    emit BackupOpened(false);
    return false;
}

// True means that unlock has started, not that the passphrase was right. A dismissed box and an
// empty passphrase both give the opening up.
bool Tform_Decompressor::askPassphrase()
{
    QString passphrase;
    if (!AskInput(m_tr.InterfaceText(810), FormatMessage(m_tr, 780, QFileInfo(m_source.Path()).fileName()), true, passphrase)
        || passphrase.isEmpty())
        return notOpened(m_tr.Message(784));
    unlock(passphrase);
    return true;
}

void Tform_Decompressor::unlock(const QString &passphrase)
{
    using vw::crypto::TCipherResult;
    pb_Progress->setValue(0);
    showStatus(FormatMessage(m_tr, 783, QFileInfo(m_source.Path()).fileName()));
    // Before Start, since setBusy reads m_source, which belongs to the job from then on.
    setBusy(true);
    struct Result
    {
        // Counts as a failure until Unlock has given its own result.
        TCipherResult code = TCipherResult::Failed;
        QString error;
    };
    auto result = std::make_shared<Result>();
    m_work.Start([this, passphrase, result](const vw::ui::TJobControl &job) {
        // Not a possible value, so the first call is shown even at 0. The callback holds it by
        // reference, which works because it is used while Unlock runs.
        int lastShown = -1;
        result->code = m_source.Unlock(
            passphrase,
            [this, &job, &lastShown](qint64 done, qint64 total) {
                // 300 of 1200 bytes give 250. A total of 0 would divide by zero and shows as 0.
                const int value = total > 0 ? int(done * 1000 / total) : 0;
                // Posts only when the thousandth changes; a large backup would otherwise flood the
                // event queue with equal values.
                if (value != lastShown) {
                    lastShown = value;
                    // Widgets may be touched on the GUI thread only, so the value is copied and
                    // sent there.
                    QMetaObject::invokeMethod(this, [this, value] { pb_Progress->setValue(value); }, Qt::QueuedConnection);
                }
                return !job.Cancelled();
            },
            &result->error);
    }, [this, result] {
        workerEnded();
        pb_Progress->setValue(0);
        const QString name = QFileInfo(m_source.Path()).fileName();
        switch (result->code) {
        case TCipherResult::Ok:
            showEntries();
            break;
        case TCipherResult::WrongPassphrase:
            // Asked again until it is right or the user gives up.
            showStatus(FormatMessage(m_tr, 781, name));
            // With a close pending no box is put up, and the close queued by workerEnded goes
            // ahead. Otherwise askPassphrase starts a new job that ends in this same switch, so
            // the asking repeats without a loop.
            if (!m_closeWhenIdle) {
                InfoBoxW(this, FormatMessage(m_tr, 781, name), m_tr.InterfaceText(810));
                askPassphrase();
            }
            break;
        // Cancel during the decryption ends the opening; there is no listing of a part.
        case TCipherResult::Aborted:
            notOpened(m_tr.Message(739));
            break;
        case TCipherResult::Damaged:
        case TCipherResult::NotEncrypted:
            notOpened(FormatMessage(m_tr, 782, name));
            break;
        case TCipherResult::Failed:
            notOpened(FormatMessage(m_tr, 737, m_source.Path(), result->error));
            break;
        }
    });
}

bool Tform_Decompressor::showEntries()
{
    const QString path = m_source.Path();
    // The password is tried before anything is listed, so a refused one leaves the list empty.
    if (m_source.NeedsPassword() && !m_source.SetPassword(e_Password->text())) {
        // The same refusal has two messages: an empty field means that a password is needed, a
        // filled one that it was wrong.
        const QString status = e_Password->text().isEmpty() ? m_tr.Message(735) : m_tr.Message(736);
        e_Password->setFocus();
        return notOpened(status);
    }
    qint64 total = 0;
    const QLocale locale;
    for (const TRestoreSource::Entry &e : m_source.Entries()) {
        // Rows are added in the order of Entries(), so row n is entry n. extract hands row numbers
        // to the source, so sorting the list would make it extract other files.
        auto *item = new QTreeWidgetItem(lv_Files);
        item->setText(0, e.name);
        // A folder's size column stays blank.
        if (!e.isDir) {
            item->setText(1, FormatSize(e.size));
            item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        }
        item->setText(2, e.modified.isValid() ? locale.toString(e.modified, QLocale::ShortFormat) : QString());
        total += e.size;
    }
    showStatus(FormatMessage(m_tr, 734, int(m_source.Entries().size()), FormatSize(total)));
    // Only fills an empty field: a target that was typed, or left from the backup before, is kept.
    if (e_Target->text().isEmpty()) {
        const QFileInfo fi(path);
        QString name = fi.fileName();
        const QString suffix = QString::fromUtf16(vw::crypto::EncryptedSuffix);
        // The encryption suffix goes first, so that completeBaseName below takes off the archive's
        // own one. The size test keeps a name that is nothing but the suffix from becoming empty.
        if (name.endsWith(suffix) && name.size() > suffix.size())
            name.chop(suffix.size());
        // /data/home.zip gives /data/home. The folder /data/home.v2 gives /data/home.v2-restored:
        // its dot is part of the name, and the added word keeps the target apart from the backup
        // itself.
        e_Target->setText(fi.absolutePath() + u'/' + (fi.isDir() ? name + u"-restored"_qs : QFileInfo(name).completeBaseName()));
    }
    setBusy(false);
    emit BackupOpened(true);
    return true;
}

void Tform_Decompressor::chooseArchive()
{
    const QString path = QFileDialog::getOpenFileName(this, m_tr.InterfaceText(810), QString(),
                                                      m_tr.InterfaceText(860) + u" (*.zip *.vwenc);;* (*)"_qs);
    // Empty when the dialog was cancelled; the backup now open then stays.
    if (!path.isEmpty())
        OpenBackup(path);
}

void Tform_Decompressor::chooseFolder()
{
    const QString path = QFileDialog::getExistingDirectory(this, m_tr.InterfaceText(810));
    if (!path.isEmpty())
        OpenBackup(path);
}

void Tform_Decompressor::chooseTarget()
{
    const QString path = QFileDialog::getExistingDirectory(this, m_tr.InterfaceText(815), e_Target->text());
    if (!path.isEmpty())
        e_Target->setText(path);
}

// Extracting needs an open source as well as an idle worker. As this reads m_source, it is called
// only while no job runs.
void Tform_Decompressor::setBusy(bool busy)
{
    const bool open = m_source.SourceKind() != TRestoreSource::Kind::None;
    // The casts give the list one element type, without which the loop could not deduce it.
    for (QWidget *w : {static_cast<QWidget *>(e_Archive), static_cast<QWidget *>(b_OpenArchive), static_cast<QWidget *>(b_OpenFolder),
                       static_cast<QWidget *>(e_Password), static_cast<QWidget *>(e_Target), static_cast<QWidget *>(b_Target)})
        w->setEnabled(!busy);
    b_ExtractAll->setEnabled(!busy && open);
    b_ExtractSelected->setEnabled(!busy && open);
    b_Cancel->setEnabled(busy);
}

void Tform_Decompressor::extract(bool selectedOnly)
{
    // Busy is asked first, so m_source is not read while a job is using it.
    if (m_work.Busy() || m_source.SourceKind() == TRestoreSource::Kind::None)
        return;
    const QString target = e_Target->text().trimmed();
    if (target.isEmpty()) {
        showStatus(m_tr.Message(742));
        return;
    }
    QList<int> chosen;
    if (selectedOnly) {
        for (QTreeWidgetItem *item : lv_Files->selectedItems())
            chosen << lv_Files->indexOfTopLevelItem(item);
        // An empty list is what Extract all passes for the whole backup, so an empty selection
        // must not get any further.
        if (chosen.isEmpty())
            return;
        // The selection comes in no promised order: rows 7, 2, 5 go on as 2, 5, 7, the order of
        // the entries.
        std::sort(chosen.begin(), chosen.end());
    }
    pb_Progress->setValue(0);
    setBusy(true);
    auto outcome = std::make_shared<TRestoreSource::Outcome>();
    // Built here, so the path is read before the job takes over m_source.
    const QString start = QStringLiteral("Restoring %1 to %2").arg(m_source.Path(), target);
    m_work.Start([this, chosen, target, outcome, start](const vw::ui::TJobControl &job) {
        // Written directly, as this is the worker and a wait for the log's lock does not hold up
        // the window. The line is there before the first file is extracted.
        m_log.Write({TLogLine{false, start}});
        qint64 lastShown = -1;
        *outcome = m_source.Extract(chosen, target, [this, &job, &lastShown](qint64 done, qint64 total, const QString &name) {
            // Nothing to extract in bytes, as with empty files only, counts as full.
            const int value = total > 0 ? int(done * 1000 / total) : 1000;
            if (value != lastShown) {
                lastShown = value;
                // The name is copied, since the reference may not outlive the call. It is shown
                // only when the thousandth changes, so names of small files may be passed over.
                QMetaObject::invokeMethod(this, [this, value, name] {
                    pb_Progress->setValue(value);
                    if (!name.isEmpty())
                        showStatus(name);
                }, Qt::QueuedConnection);
            }
            return !job.Cancelled();
        });
        m_log.Write(OutcomeLogLines(*outcome, target));
    }, [this, outcome, target] {
        workerEnded();
        QStringList lines;
        if (outcome->aborted)
            lines << m_tr.Message(739);
        else {
            // Full only when everything came back; otherwise as far as the files written went.
            if (outcome->Ok())
                pb_Progress->setValue(1000);
            lines << FormatMessage(m_tr, 738, outcome->written, target);
        }
        // Listed after a cancel too, for the entries reached before it.
        for (const QString &name : outcome->refused)
            lines << FormatMessage(m_tr, 740, name);
        for (const QString &error : outcome->errors)
            lines << FormatMessage(m_tr, 741, error);
        showStatus(lines.join(u'\n'));
        emit ExtractionDone(outcome->Ok());
    });
}
