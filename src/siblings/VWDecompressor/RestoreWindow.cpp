/*
 * Shows one backup's files as a tree with check boxes and restores the ticked ones, keeping the
 * slow reading and writing on a worker. Start() loads and opens the plan, opened() acts on the
 * resulting status, asking for a passphrase or password where needed, and showTree() fills the
 * tree that restore() later reads. Jobs go through runWorker(), which disables the controls while
 * one runs; the window thread leaves m_plan to the job until it ends. Workers reach widgets
 * through calls queued to the window thread, and a question about an existing file blocks the
 * worker until it is answered.
 */
#include "RestoreWindow.h"

#include "model/KesCommonW.h"
#include "model/TextFormat.h"
#include "model/bmTranslator.h"
#include "ui/interface_InputBox.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QPushButton *button(const QString &name, const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

// Data role holding a leaf's index into m_plan.Items(). Folder rows have no value under it, which
// is how restore() tells the two apart.
constexpr int ItemRole = Qt::UserRole + 1;

} // namespace

// Each button stores its answer and accepts the dialog. Closing it in another way rejects it and
// leaves m_answer at Skip, so no file is replaced without a click on Replace.
Tform_Existing::Tform_Existing(TTranslator &tr, const QString &path, QWidget *parent) : QDialog(parent)
{
    setObjectName(u"form_Existing"_qs);
    setWindowTitle(tr.InterfaceText(881));
    auto *text = new QLabel(FormatMessage(tr, 870, path), this);
    text->setObjectName(u"l_Question"_qs);
    text->setWordWrap(true);
    cb_ApplyToAll = new QCheckBox(tr.InterfaceText(885), this);
    cb_ApplyToAll->setObjectName(u"cb_ApplyToAll"_qs);
    auto *buttons = new QHBoxLayout;
    const std::pair<const char *, std::pair<int, TExistingAnswer>> choices[] = {
        {"b_Replace", {882, TExistingAnswer::Replace}},
        {"b_KeepBoth", {883, TExistingAnswer::KeepBoth}},
        {"b_Skip", {884, TExistingAnswer::Skip}},
    };
    buttons->addStretch();
    for (const auto &[name, choice] : choices) {
        auto *b = button(QString::fromLatin1(name), tr.InterfaceText(choice.first), this);
        // The lambda needs its own copy: `choice` refers to a table local to this constructor,
        // which is gone by the time a button is clicked.
        const TExistingAnswer answer = choice.second;
        connect(b, &QPushButton::clicked, this, [this, answer] {
            m_answer = answer;
            accept();
        });
        buttons->addWidget(b);
    }
    auto *top = new QVBoxLayout(this);
    top->addWidget(text);
    top->addWidget(cb_ApplyToAll);
    top->addLayout(buttons);
}

bool Tform_Existing::ToAll() const
{
    return cb_ApplyToAll->isChecked();
}

// Builds the widgets and reads nothing from disk. The restore controls stay disabled until Start()
// has loaded a plan with items.
Tform_Restore::Tform_Restore(TTranslator &translator, const QString &historyFile, const QString &backupID, QWidget *parent)
    : QWidget(parent, Qt::Window), m_tr(translator), m_history(historyFile), m_backupID(backupID)
{
    setObjectName(u"form_Restore"_qs);
    setWindowTitle(m_tr.InterfaceText(870));
    tv_Files = new QTreeWidget(this);
    tv_Files->setObjectName(u"tv_Files"_qs);
    tv_Files->setHeaderLabels({m_tr.InterfaceText(872), m_tr.InterfaceText(879), m_tr.InterfaceText(880)});
    tv_Files->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    tv_Files->header()->setStretchLastSection(false);
    rb_Original = new QRadioButton(m_tr.InterfaceText(873), this);
    rb_Original->setObjectName(u"rb_Original"_qs);
    rb_Folder = new QRadioButton(m_tr.InterfaceText(874), this);
    rb_Folder->setObjectName(u"rb_Folder"_qs);
    rb_Folder->setChecked(true);
    e_Folder = new QLineEdit(this);
    e_Folder->setObjectName(u"e_Folder"_qs);
    b_Folder = button(u"b_Folder"_qs, m_tr.InterfaceText(875), this);
    pb_Progress = new QProgressBar(this);
    pb_Progress->setObjectName(u"pb_Progress"_qs);
    // Progress is counted in thousandths; restore() computes its values for this range.
    pb_Progress->setRange(0, 1000);
    pb_Progress->setValue(0);
    l_Progress = new QLabel(this);
    l_Progress->setObjectName(u"l_Progress"_qs);
    // File names are shown here, so text that looks like markup must appear as it is written.
    l_Progress->setTextFormat(Qt::PlainText);
    l_Progress->setMinimumWidth(100);
    // With the Ignored policy a long file name is cut off instead of widening the window.
    l_Progress->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    b_Restore = button(u"b_Restore"_qs, m_tr.InterfaceText(876), this);
    b_Cancel = button(u"b_Cancel"_qs, m_tr.InterfaceText(877), this);
    b_Close = button(u"b_Close"_qs, m_tr.InterfaceText(878), this);
    m_Summary = new QPlainTextEdit(this);
    m_Summary->setObjectName(u"m_Summary"_qs);
    m_Summary->setReadOnly(true);
    m_Summary->setMaximumHeight(90);

    auto *target = new QGridLayout;
    target->addWidget(rb_Original, 0, 0, 1, 3);
    target->addWidget(rb_Folder, 1, 0);
    target->addWidget(e_Folder, 1, 1);
    target->addWidget(b_Folder, 1, 2);
    target->setColumnStretch(1, 1);
    auto *actions = new QHBoxLayout;
    actions->addWidget(pb_Progress, 1);
    actions->addWidget(b_Restore);
    actions->addWidget(b_Cancel);
    actions->addWidget(b_Close);
    auto *top = new QVBoxLayout(this);
    top->addWidget(tv_Files, 1);
    top->addLayout(target);
    top->addLayout(actions);
    top->addWidget(l_Progress);
    top->addWidget(m_Summary);
    resize(720, 520);

    connect(b_Folder, &QPushButton::clicked, this, &Tform_Restore::chooseFolder);
    connect(b_Restore, &QPushButton::clicked, this, &Tform_Restore::restore);
    connect(b_Cancel, &QPushButton::clicked, this, [this] { m_work.Cancel(); });
    connect(b_Close, &QPushButton::clicked, this, &QWidget::close);
    // Switching the target enables or disables the folder field and its button. Connected after
    // rb_Folder is checked above, so the first state comes from the call below.
    connect(rb_Folder, &QRadioButton::toggled, this, [this] { setBusy(IsBusy()); });
    setBusy(false);
}

// Jobs capture `this` and use m_plan, m_log and the widgets, so the work is closed before any
// member is destroyed.
Tform_Restore::~Tform_Restore()
{
    m_work.Close();
}

// Closing during a job takes two passes: this one cancels and refuses, then runWorker() queues
// another close once the job has ended.
void Tform_Restore::closeEvent(QCloseEvent *event)
{
    if (m_work.Busy()) {
        // The worker stops at its next piece; the window closes when it has.
        m_work.Cancel();
        m_closeWhenIdle = true;
        event->ignore();
        return;
    }
    event->accept();
}

// Places the window on its first show only; a later show keeps the position the user gave it.
void Tform_Restore::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_placed)
        return;
    m_placed = true;
    // Centred on its screen, whole where it fits.
    QScreen *screen = this->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QRect frame = frameGeometry();
    frame.moveCenter(area.center());
    // The inner min keeps the right edge on the screen, the outer max lets the left edge win when
    // the frame is too wide. With an area from 0 to 999, a frame 720 wide may start at 280 at
    // most; one 1200 wide gives -200 and is put at 0.
    frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() - frame.width() + 1)));
    frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() - frame.height() + 1)));
    move(frame.topLeft());
}

// Sets the controls from three facts: a job is running, the plan has items, and the folder target
// is chosen. It reads m_plan, so it is called before a job starts or after it ends; the radio
// buttons that also lead here are disabled in between.
void Tform_Restore::setBusy(bool busy)
{
    const bool loaded = !m_plan.Items().isEmpty();
    tv_Files->setEnabled(!busy);
    rb_Original->setEnabled(!busy && loaded);
    rb_Folder->setEnabled(!busy && loaded);
    e_Folder->setEnabled(!busy && loaded && rb_Folder->isChecked());
    b_Folder->setEnabled(!busy && loaded && rb_Folder->isChecked());
    b_Restore->setEnabled(!busy && loaded);
    b_Cancel->setEnabled(busy);
}

// Runs `work` on the worker and `done` when it has ended; `done` touches widgets and so belongs to
// the window thread.
void Tform_Restore::runWorker(std::function<void(const vw::ui::TJobControl &)> work, std::function<void()> done)
{
    setBusy(true);
    m_work.Start(std::move(work), [this, done = std::move(done)] {
        // Must come before done(), which may start the next job, as opened() does for Unlock. The
        // other way round, the controls would be enabled while that job runs.
        setBusy(false);
        done();
        if (m_closeWhenIdle)
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    });
}

void Tform_Restore::Start()
{
    if (m_work.Busy())
        return;
    l_Progress->setText(FormatMessage(m_tr, 865, m_backupID));
    // Suggests a folder only when none is entered. The braces of the ID are dropped: "{ab12}"
    // gives "Restored ab12" in the home folder.
    if (e_Folder->text().isEmpty())
        e_Folder->setText(QDir::homePath() + u"/Restored "_qs + QString(m_backupID).remove(u'{').remove(u'}'));
    // The history file may be large and the backup on a server: both are read on the worker.
    struct TOpening
    {
        bool loaded = false;
        TRestorePlan::Status status = TRestorePlan::Status::Failed;
        QString error;
    };
    // Shared by both lambdas, because Start() returns long before either of them is finished.
    auto result = std::make_shared<TOpening>();
    runWorker(
        [this, result](const vw::ui::TJobControl &job) {
            if (!m_plan.Load(m_history, m_backupID, &result->error))
                return;
            result->loaded = true;
            QElapsedTimer shown;
            shown.start();
            result->status = m_plan.Open(
                [this, &job, &shown](qint64 done, qint64, const QString &name) {
                    // At most one update in 100 ms, so that a fast run of small pieces does not
                    // flood the window's event queue.
                    if (shown.elapsed() >= 100) {
                        shown.restart();
                        const QString text = m_tr.Message(168) + u": "_qs + name + u" ("_qs + FormatSize(done) + u')';
                        QMetaObject::invokeMethod(this, [this, text] { l_Progress->setText(text); }, Qt::QueuedConnection);
                    }
                    return !job.Cancelled();
                },
                &result->error);
        },
        [this, result] {
            // Load failed, so there is no status to act on. A failure of Open goes through
            // opened() instead.
            if (!result->loaded) {
                l_Progress->clear();
                logFailure(result->error);
                m_Summary->setPlainText(FormatMessage(m_tr, 873, result->error));
                emit Loaded(false);
                return;
            }
            opened(result->status, result->error);
        });
}

// Handles one step of opening and may lead to another: a passphrase starts a job whose end calls
// this again, a password calls it directly. Loaded is emitted once, when the chain ends: true
// after the tree is shown, false for each path that breaks out of the switch.
void Tform_Restore::opened(TRestorePlan::Status status, const QString &error)
{
    l_Progress->clear();
    // The record's text names the task.
    const QString task = m_plan.Chain().isEmpty() || m_plan.Record().EngineText.isEmpty() ? QFileInfo(m_history).completeBaseName()
                                                                                           : m_plan.Record().EngineText;
    // An empty input counts as giving up, just like cancelling the question.
    auto secret = [this](const QString &prompt, QString &value) {
        return AskInput(m_tr.InterfaceText(870), prompt, true, value) && !value.isEmpty();
    };
    switch (status) {
    case TRestorePlan::Status::Ok:
        showTree();
        emit Loaded(true);
        return;
    case TRestorePlan::Status::PassphraseNeeded: {
        QString passphrase;
        if (!secret(FormatMessage(m_tr, 871, task), passphrase))
            break;
        auto result = std::make_shared<std::pair<TRestorePlan::Status, QString>>();
        // The passphrase is captured by value since this function returns while the job runs.
        // Unlock has no progress display here; its callback only passes on a cancel.
        runWorker([this, result, passphrase](const vw::ui::TJobControl &job) { result->first = m_plan.Unlock(passphrase, [&job](qint64, qint64, const QString &) { return !job.Cancelled(); }, &result->second); },
                  [this, result] { opened(result->first, result->second); });
        return;
    }
    case TRestorePlan::Status::PasswordNeeded: {
        QString password;
        if (!secret(m_tr.Message(872), password))
            break;
        // Runs on the window thread without a job. A wrong password ends the opening, whereas a
        // wrong passphrase is asked for again.
        opened(m_plan.SetPassword(password), QString());
        return;
    }
    case TRestorePlan::Status::WrongPassphrase:
        // Asked again until it is right or the user gives up.
        logFailure(u"wrong passphrase: nothing was restored"_qs);
        m_Summary->setPlainText(m_tr.Message(874));
        // No new question when the user has already asked to close the window.
        if (!m_closeWhenIdle) {
            opened(TRestorePlan::Status::PassphraseNeeded, QString());
            return;
        }
        break;
    case TRestorePlan::Status::WrongPassword:
        logFailure(u"wrong password: nothing was restored"_qs);
        m_Summary->setPlainText(m_tr.Message(875));
        break;
    case TRestorePlan::Status::Damaged:
        logFailure(u"the backup has been changed or damaged: nothing was restored"_qs);
        m_Summary->setPlainText(m_tr.Message(879));
        break;
    case TRestorePlan::Status::Aborted:
        m_Summary->setPlainText(m_tr.Message(876));
        break;
    case TRestorePlan::Status::Failed:
        logFailure(error);
        m_Summary->setPlainText(FormatMessage(m_tr, 873, error));
        break;
    }
    emit Loaded(false);
}

void Tform_Restore::logFailure(const QString &why)
{
    // The three values go in with one arg() call, so a "%1" inside a path or an error text is not
    // taken for a place marker.
    m_log.Post({TLogLine{true, QStringLiteral("Backup %1 of %2: %3").arg(m_backupID, m_history, why)}});
}

void Tform_Restore::showTree()
{
    tv_Files->clear();
    QHash<QString, QTreeWidgetItem *> folders;
    const QLocale locale;
    const auto &items = m_plan.Items();
    // Finds or creates the row of a folder, parents first. For "a/b/c.txt" the caller passes
    // "a/b", which asks for "a", which asks for the empty path, the root. The hash gives files of
    // the same folder one shared row.
    std::function<QTreeWidgetItem *(const QString &)> folderItem = [&](const QString &path) -> QTreeWidgetItem * {
        if (path.isEmpty())
            return tv_Files->invisibleRootItem();
        if (auto *f = folders.value(path))
            return f;
        const qsizetype slash = path.lastIndexOf(u'/');
        QTreeWidgetItem *parent = folderItem(slash < 0 ? QString() : path.left(slash));
        auto *f = new QTreeWidgetItem(parent, {path.mid(slash + 1)});
        // Auto-tristate passes a folder's tick down to its rows and shows a partial state when
        // they differ.
        f->setFlags(f->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
        f->setCheckState(0, Qt::Checked);
        folders.insert(path, f);
        return f;
    };
    for (int i = 0; i < items.size(); ++i) {
        const TRestorePlan::Item &item = items.at(i);
        const qsizetype slash = item.name.lastIndexOf(u'/');
        auto *leaf = new QTreeWidgetItem(folderItem(slash < 0 ? QString() : item.name.left(slash)));
        leaf->setText(0, item.name.mid(slash + 1));
        leaf->setText(1, item.isLink ? QString() : FormatSize(item.size));
        leaf->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        leaf->setText(2, item.modified.isValid() ? locale.toString(item.modified, QLocale::ShortFormat) : QString());
        leaf->setToolTip(0, item.Original());
        // The index is valid only for the item list the tree was built from, so the tree must be
        // rebuilt whenever that list changes.
        leaf->setData(0, ItemRole, i);
        leaf->setFlags(leaf->flags() | Qt::ItemIsUserCheckable);
        leaf->setCheckState(0, Qt::Checked);
    }
    tv_Files->expandToDepth(1);
    tv_Files->resizeColumnToContents(1);
    tv_Files->resizeColumnToContents(2);
    QStringList lines;
    for (const QString &m : m_plan.Missing())
        lines << FormatMessage(m_tr, 877, m);
    m_Summary->setPlainText(lines.join(u'\n'));
    // Needed after a password was accepted: no job ran then, so nothing else has refreshed the
    // controls for the new items.
    setBusy(false);
}

void Tform_Restore::chooseFolder()
{
    const QString path = QFileDialog::getExistingDirectory(this, m_tr.InterfaceText(874), e_Folder->text());
    if (!path.isEmpty())
        e_Folder->setText(path);
}

TExistingAnswer Tform_Restore::askExisting(const QString &path, bool *toAll)
{
    Tform_Existing question(m_tr, path, this);
    // A dismissed question skips this file only: *toAll stays as the caller set it, so the next
    // one is asked about again.
    if (question.exec() != QDialog::Accepted)
        return TExistingAnswer::Skip;
    *toAll = question.ToAll();
    return question.Answer();
}

// Collects the choice and the target on the window thread, then hands a copy to the worker, which
// does not read the widgets.
void Tform_Restore::restore()
{
    if (m_work.Busy())
        return;
    TRestoreRequest request;
    for (QTreeWidgetItemIterator it(tv_Files, QTreeWidgetItemIterator::Checked); *it; ++it)
        if (const QVariant v = (*it)->data(0, ItemRole); v.isValid())
            request.chosen << v.toInt();
    if (request.chosen.isEmpty()) {
        m_Summary->setPlainText(m_tr.Message(878));
        return;
    }
    if (rb_Folder->isChecked()) {
        request.folder = QDir::cleanPath(e_Folder->text().trimmed());
        // An empty folder must be refused, because an empty request.folder stands for the original
        // places.
        if (e_Folder->text().trimmed().isEmpty()) {
            m_Summary->setPlainText(m_tr.Message(742));
            return;
        }
    }
    request.ask = [this](const QString &path, bool *toAll) {
        TExistingAnswer answer = TExistingAnswer::Skip;
        bool all = false;
        // The worker waits here until the user has answered, which is why the locals can be
        // captured by reference. Called from the window thread itself, this would deadlock.
        QMetaObject::invokeMethod(this, [&] { answer = askExisting(path, &all); }, Qt::BlockingQueuedConnection);
        *toAll = all;
        return answer;
    };
    auto shown = std::make_shared<QElapsedTimer>();
    shown->start();
    const auto show = [this, shown](int files, int totalFiles, qint64 bytes, qint64 totalBytes, const QString &name) {
        // An update without a name gets past the 100 ms limit, so it is shown however soon it
        // follows the last one.
        if (shown->elapsed() >= 100 || name.isEmpty()) {
            shown->restart();
            // Thousandths by bytes, or by files when there are no bytes to count: 250 of 1000
            // bytes gives 250, 3 of 4 empty files give 750, and nothing to do gives 1000.
            const int value = totalBytes > 0 ? int(bytes * 1000 / totalBytes) : (totalFiles > 0 ? files * 1000 / totalFiles : 1000);
            QString text = FormatMessage(m_tr, 866, files, totalFiles, FormatSize(bytes), FormatSize(totalBytes));
            if (!name.isEmpty())
                text += u"   "_qs + name;
            QMetaObject::invokeMethod(this, [this, value, text] {
                pb_Progress->setValue(value);
                l_Progress->setText(text);
            }, Qt::QueuedConnection);
        }
    };
    m_Summary->clear();
    pb_Progress->setValue(0);
    auto summary = std::make_shared<TRestoreSummary>();
    const QString start = QStringLiteral("Restoring backup %1 of %2 to %3")
                              .arg(m_backupID, m_history, request.folder.isEmpty() ? u"the original places"_qs : request.folder);
    // Mutable because the progress callback is set in the lambda's own copy of the request. It
    // refers to `job`, so it can be made only inside the job.
    runWorker([this, request, show, summary, start](const vw::ui::TJobControl &job) mutable {
                  request.progress = [&show, &job](int files, int totalFiles, qint64 bytes, qint64 totalBytes, const QString &name) {
                      show(files, totalFiles, bytes, totalBytes, name);
                      return !job.Cancelled();
                  };
                  m_log.Write({TLogLine{false, start}});
                  *summary = RestoreItems(m_plan, request);
                  m_log.Write(SummaryLogLines(*summary, m_plan.Missing()));
              },
              [this, summary] {
                  QStringList lines;
                  if (summary->aborted)
                      lines << m_tr.Message(876);
                  lines << FormatMessage(m_tr, 867, summary->restored, summary->unchanged, int(summary->skipped.size()),
                                         int(summary->failed.size()));
                  for (const QString &f : summary->failed)
                      lines << FormatMessage(m_tr, 868, f);
                  for (const QString &s : summary->skipped)
                      lines << FormatMessage(m_tr, 869, s);
                  m_Summary->setPlainText(lines.join(u'\n'));
                  // The last throttled update may have been dropped, so a full success sets the
                  // bar to its end. Otherwise it stays where the work stopped showing progress.
                  if (summary->Ok())
                      pb_Progress->setValue(1000);
                  emit RestoreDone(summary->Ok());
              });
}
