// The History page and the Log page's file commands.
#include "main/interface_Main.h"

#include "ui/BackgroundWork.h"
#include "main/HistoryModel.h"
#include "main/LogPage.h"
#include "main/TaskListModel.h"
#include "model/GlobalUtils.h"
#include "model/History.h"
#include "model/Settings.h"
#include "model/KesCommonW.h"
#include "model/TextFormat.h"
#include "model/bmTranslator.h"
#include "task/DeleteBackupFiles.h"
#include "task/interface_Backup.h"
#include "ui/DisplayTexts.h"
#include "ui/Images.h"
#include "ui/KesDialogsW.h"
#include "ui/ListViewW.h"
#include "ui/interface_SpecialDialog.h"

#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// How long the engine gets to copy its log before the copy is opened.
constexpr int LogCopyWaitMs = 3000;

// The action is created without any text, only an object name. It belongs to the parent object, so
// the callers never delete it.
QAction *historyAction(QObject *parent, const char *name, bool checkable = false)
{
    auto *a = new QAction(parent);
    a->setObjectName(QLatin1String(name));
    a->setCheckable(checkable);
    return a;
}

} // namespace

void Tform_KB8_Main::CreateHistoryComponents()
{
    m_historyModel = new THistoryModel(this);
    m_historyModel->setObjectName(QStringLiteral("model_History"));
    tab_History = new QWidget();
    tab_History->setObjectName(QStringLiteral("tab_History"));
    auto *layout = new QVBoxLayout(tab_History);
    layout->setContentsMargins(0, 0, 0, 0);
    lv_History = new TListViewW(3, tab_History);
    lv_History->setObjectName(QStringLiteral("lv_History"));
    lv_History->SetReportOnly(true);
    lv_History->SetFillLastColumn(true);
    lv_History->SetImages(m_taskImagesSmall, m_taskImagesLarge);
    lv_History->SetSourceModel(m_historyModel);
    layout->addWidget(lv_History);
    pc_Main->addTab(tab_History, QString());

    m_History_Properties = historyAction(this, "m_History_Properties");
    m_History_Park = historyAction(this, "m_History_Park", true);
    m_History_Delete = historyAction(this, "m_History_Delete");
    m_History->addAction(m_History_Properties);
    m_History->addAction(m_History_Park);
    m_History_Restore = historyAction(this, "m_History_Restore");
    m_History->addAction(m_History_Restore);
    m_History->addSeparator();
    m_History->addAction(m_History_Delete);
    pop_History = new QMenu(this);
    pop_History->setObjectName(QStringLiteral("pop_History"));
    m_Pop_HProperties = historyAction(this, "m_Pop_HProperties");
    m_Pop_HPark = historyAction(this, "m_Pop_HPark", true);
    m_Pop_HDelete = historyAction(this, "m_Pop_HDelete");
    pop_History->addAction(m_Pop_HProperties);
    pop_History->addAction(m_Pop_HPark);
    m_Pop_HRestore = historyAction(this, "m_Pop_HRestore");
    pop_History->addAction(m_Pop_HRestore);
    pop_History->addSeparator();
    pop_History->addAction(m_Pop_HDelete);

    for (QAction *a : {m_History_Properties, m_Pop_HProperties})
        connect(a, &QAction::triggered, this, &Tform_KB8_Main::m_History_PropertiesClick);
    for (QAction *a : {m_History_Park, m_Pop_HPark})
        connect(a, &QAction::triggered, this, &Tform_KB8_Main::m_History_ParkClick);
    for (QAction *a : {m_History_Delete, m_Pop_HDelete})
        connect(a, &QAction::triggered, this, &Tform_KB8_Main::m_History_DeleteClick);
    for (QAction *a : {m_History_Restore, m_Pop_HRestore})
        connect(a, &QAction::triggered, this, &Tform_KB8_Main::m_History_RestoreClick);
    connect(lv_History, &TListViewW::RowActivated, this, &Tform_KB8_Main::m_History_PropertiesClick);
    connect(lv_History, &TListViewW::DeletePressed, this, &Tform_KB8_Main::m_History_DeleteClick);
    connect(m_History, &QMenu::aboutToShow, this, &Tform_KB8_Main::UpdateHistoryMenu);
    connect(pop_History, &QMenu::aboutToShow, this, &Tform_KB8_Main::UpdateHistoryMenu);
    connect(lv_History, &TListViewW::ContextMenuAt, this, [this](const QPoint &at) { pop_History->popup(at); });
}

// A history belongs to one task, so both no selection and several selected rows give an empty
// string.
QString Tform_KB8_Main::SingleSelectedTask() const
{
    const QList<int> rows = lv_List->SelectedRows();
    return rows.size() == 1 ? m_taskModel->TaskID(rows.first()) : QString();
}

QStringList Tform_KB8_Main::SelectedBackupIDs() const
{
    QStringList ids;
    // In summary mode the rows do not stand for backups, so there are no IDs to give, whatever is
    // selected.
    if (m_historyModel->IsSummary())
        return ids;
    for (int r : lv_History->SelectedRows())
        ids << m_historyModel->BackupID(r);
    return ids;
}

// RecountSizes does nothing when size calculation is off or a count is already running, so calling
// this often is cheap on that side.
void Tform_KB8_Main::RefreshHistory()
{
    FillHistory();
    RecountSizes();
}

// The records are read from the history file on every call, so the page shows what is stored. With
// 0 or 2 tasks selected there is no single history, and the model gets just that count for its
// summary.
void Tform_KB8_Main::FillHistory()
{
    const QString task = SingleSelectedTask();
    if (task.isEmpty()) {
        m_historyModel->ShowSummary(lv_List->SelectedCount(), *m_translator);
    } else {
        TBackupList history;
        history.Load(m_globalUtils->dbFolder(), task, m_globalUtils->programFolder());
        m_historyModel->ShowRecords(history, *m_translator);
    }
    lv_History->WidenColumnToContents(0);
}

void Tform_KB8_Main::UpdateHistoryMenu()
{
    const bool enabled = !SingleSelectedTask().isEmpty() && !SelectedBackupIDs().isEmpty();
    bool parked = false;
    if (enabled)
        for (int r : lv_History->SelectedRows())
            parked = parked || m_historyModel->IsParked(r);
    for (QAction *a : {m_History_Properties, m_History_Park, m_History_Delete, m_Pop_HProperties, m_Pop_HPark,
                       m_Pop_HDelete})
        a->setEnabled(enabled);
    // One backup is restored at a time.
    for (QAction *a : {m_History_Restore, m_Pop_HRestore})
        a->setEnabled(enabled && SelectedBackupIDs().size() == 1);
    m_History_Park->setChecked(enabled && parked);
    m_Pop_HPark->setChecked(enabled && parked);
}

// The password comes first and the selection is looked at afterwards, so what counts is the
// selection at the moment the command goes on.
bool Tform_KB8_Main::HistoryCommandAllowed()
{
    if (!CheckPassword())
        return false;
    return !SingleSelectedTask().isEmpty() && !SelectedBackupIDs().isEmpty();
}

void Tform_KB8_Main::m_History_PropertiesClick()
{
    if (!HistoryCommandAllowed())
        return;
    TBackupList history;
    history.Load(m_globalUtils->dbFolder(), SingleSelectedTask(), m_globalUtils->programFolder());
    const TBackup *record = history.FindByID(SelectedBackupIDs().constFirst());
    if (!record)
        return;
    TTrayMenuLock lock(*this);
    Tform_Backup form(*record, this);
    const QString task = SingleSelectedTask();
    const QString id = record->BackupID;
    connect(&form, &Tform_Backup::RestoreRequested, this, [this, task, id] { StartRestore(task, id); });
    form.exec();
}

void Tform_KB8_Main::m_History_RestoreClick()
{
    if (!HistoryCommandAllowed() || SelectedBackupIDs().size() != 1)
        return;
    StartRestore(SingleSelectedTask(), SelectedBackupIDs().constFirst());
}

void Tform_KB8_Main::StartRestore(const QString &taskID, const QString &backupID)
{
    // The decompressor reads the history and restores; this window copies nothing.
    auto quoted = [](QString text) {
        text.replace(u'"', u"\"\"\""_qs);
        return QString(u'"' + text + u'"');
    };
    QStringList parameters{u"--record"_qs, quoted(HistoryFilePath(m_globalUtils->dbFolder(), taskID)), quoted(backupID),
                           quoted(m_settings->GetLanguage())};
    StartSibling(u"VWDecompressor.exe"_qs, parameters.join(u' '), true);
}

void Tform_KB8_Main::m_History_ParkClick()
{
    if (!HistoryCommandAllowed())
        return;
    const QString task = SingleSelectedTask();
    const QStringList ids = SelectedBackupIDs();
    TBackupList history;
    history.Load(m_globalUtils->dbFolder(), task, m_globalUtils->programFolder());
    // A selection with a parked backup is unparked as a whole; any other is parked.
    bool anyParked = false;
    // The decision is made in a pass of its own, before anything changes. With one free and one
    // parked backup selected, anyParked becomes true and the second loop sets Parked to false on
    // both. IDs that the file no longer holds are skipped.
    for (const QString &id : ids)
        if (const TBackup *b = history.FindByID(id))
            anyParked = anyParked || b->Parked;
    for (const QString &id : ids) {
        if (TBackup *b = history.FindByID(id)) {
            b->Parked = !anyParked;
            LogLine(FormatMessage(*m_translator, 468, id));
        }
    }
    QString error;
    // A failed save is only logged. The refresh then reads the file again, so the page falls back
    // to what is really stored.
    if (!history.Save(m_globalUtils->dbFolder(), task, m_globalUtils->programFolder(), &error))
        LogLine(error, true);
    RefreshHistory();
}

void Tform_KB8_Main::m_History_DeleteClick()
{
    if (!HistoryCommandAllowed())
        return;
    const QString task = SingleSelectedTask();
    const QStringList ids = SelectedBackupIDs();
    // Cleared before the work starts: an abort left from an earlier operation would end the loop
    // after its first deletion.
    m_longOperationAbort = false;
    bool withFiles = false;
    bool ok = false;
    {
        // The tray menu is locked only while the question is open, not during the deletion.
        TTrayMenuLock lock(*this);
        ok = AskCondition(vw::ui::ProductTitleText(), m_translator->Message(469), m_translator->Message(130), withFiles,
                          m_translator->Message(131));
    }
    if (!ok)
        return;
    TBackupList history;
    history.Load(m_globalUtils->dbFolder(), task, m_globalUtils->programFolder());
    // The index is signed so that the loop can end below zero: three IDs are handled as 2, 1, 0.
    for (qsizetype i = ids.size() - 1; i >= 0; --i) {
        const QString &id = ids.at(i);
        const TBackup *record = history.FindByID(id);
        if (!record)
            continue;
        // A parked backup is kept with or without its files being asked for. It is logged, and the
        // rest of the selection goes on.
        if (record->Parked) {
            LogLine(FormatMessage(*m_translator, 471, id), true);
            continue;
        }
        LogLine(FormatMessage(*m_translator, 470, id));
        // The record goes only with its files: otherwise they would be forgotten.
        if (withFiles && !DeleteBackupFiles(*record, *this)) {
            if (m_longOperationAbort)
                break;
            continue;
        }
        history.DeleteByID(id);
        // An abort that arrives while the files of this backup are being deleted successfully
        // still lets its record go. Only the remaining backups are left alone.
        if (m_longOperationAbort)
            break;
    }
    QString error;
    // Reached after an abort too, so the records already removed from the list also leave the
    // file.
    if (!history.Save(m_globalUtils->dbFolder(), task, m_globalUtils->programFolder(), &error))
        LogLine(error, true);
    RefreshHistory();
}

// ---------------------------------------------------------------------------------------------
// Log page: printing and the engine's log file

void Tform_KB8_Main::m_Log_PrintClick()
{
    TTrayMenuLock lock(*this);
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        tab_Log->Print(printer, FormatMessage(*m_translator, 461, vw::ui::ProductTitleText()));
}

void Tform_KB8_Main::m_Log_OpenClick()
{
    if (!CheckPassword())
        return;
    const QString db = m_globalUtils->dbFolder();
    // Without a log there is nothing to copy, and the command ends silently.
    if (!QFileInfo::exists(db + u"log.txt"_qs))
        return;
    const QString copy = db + u"log_copy.txt"_qs;
    PostEngineCommand(u"CMD_COPYLOG"_qs, copy);
    // The engine does not answer: it gets a while to copy, and the window stays responsive.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The path is captured by value because the local is gone when the timer fires. Override
    // cursors are stacked, so each click's callback takes off exactly the one its click put on.
    QTimer::singleShot(LogCopyWaitMs, this, [this, copy] {
        QApplication::restoreOverrideCursor();
        OpenLogCopy(copy);
    });
}

void Tform_KB8_Main::OpenLogCopy(const QString &copy)
{
    // The job gets its own copies of the tools and the path, so it does not reach into the window.
    // Only the result handler does.
    m_work->Start([tools = *m_tools, copy] { return tools.OpenWithShell(copy, QString()); },
                  [this](int result) {
                      // As with ShellExecute, a value above 32 means success and anything up to 32
                      // is an error code. A result of 2, for example, is turned into its text and
                      // put into message 462, which is both logged and shown.
                      if (result > 32)
                          return;
                      const QString text = FormatMessage(*m_translator, 462, m_translator->ShellErrorMessage(result));
                      LogLine(text, true);
                      InfoBox(text);
                  });
}

void Tform_KB8_Main::m_Log_DeleteClick()
{
    if (!CheckPassword())
        return;
    // Any answer other than Yes keeps the log.
    if (QuestionBox(m_translator->Message(463)) != KesBox::IdYes)
        return;
    tab_Log->Clear();
    PostEngineCommand(u"CMD_DELETELOG"_qs);
    // Written after the page has been cleared, so that the clearing cannot remove it.
    LogLine(m_translator->Message(464));
}
