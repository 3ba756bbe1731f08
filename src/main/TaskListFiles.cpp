// The List menu's commands on task list files: New, Open, Save as, Refresh and Import.
#include "main/TaskListPage.h"

#include "link/EngineCommands.h"
#include "main/MainHost.h"
#include "main/RunController.h"
#include "main/TaskListModel.h"
#include "model/CommaText.h"
#include "model/GlobalUtils.h"
#include "model/History.h"
#include "model/KesCommonW.h"
#include "model/ProductConfig.h"
#include "model/Settings.h"
#include "model/Task.h"
#include "model/TextFormat.h"
#include "model/bmTranslator.h"
#include "task/interface_Importer.h"
#include "ui/KesDialogsW.h"
#include "ui/ListViewW.h"
#include "ui/BackgroundWork.h"

#include <QLabel>
#include <QThread>
#include <QTimer>

bool TTaskListPage::LoadListLogged()
{
    QString error;
    if (!m_host.Settings()->LoadList(&error)) {
        Log(error, true);
        return false;
    }
    return true;
}

bool TTaskListPage::SaveListLogged()
{
    QString error;
    if (!m_host.Settings()->SaveList(&error)) {
        Log(error, true);
        return false;
    }
    return true;
}

QString TTaskListPage::ListFileFilter() const
{
    return FormatText(u"%s (*.lst)|*.lst|%s (*.*)|*.*"_qs, {m_host.Translator()->Message(439), m_host.Translator()->Message(27)});
}

QString TTaskListPage::PickListFile(bool save, const QString &title)
{
    TFileDialogW dialog;
    dialog.Mode = save ? TFileDialogW::Save : TFileDialogW::Open;
    dialog.Title = title;
    dialog.Filter = ListFileFilter();
    dialog.FilterIndex = 1;
    dialog.DefaultExt = u"lst"_qs;
    dialog.InitialDir = m_host.GlobalUtils()->dbFolder();
    dialog.ShowHidden = true;
    QStringList files;
    bool ok = false;
    {
        TTrayMenuLock lock(m_host);
        ok = FileDialogW(m_host.HostWindow(), dialog, files);
    }
    return ok && !files.isEmpty() ? files.first() : QString();
}

void TTaskListPage::AfterListChange(bool)
{
    m_host.PostEngineCommand(CMD_RELOADINI);
    m_host.PostEngineCommand(CMD_RELOADLIST);
}

// Makes the list file the one in force: reads it and writes the engine settings naming it. When
// either fails, the list in force stays what it was (read again from its file) and false comes
// back with the reason.
bool TTaskListPage::SwitchToList(const QString &path, QString &why)
{
    const QString old = m_host.Settings()->GetCurrentList();
    m_host.Settings()->SetCurrentList(path);
    if (m_host.Settings()->LoadList(&why) && m_host.Settings()->SaveSettings(false, &why))
        return true;
    m_host.Settings()->SetCurrentList(old);
    QString error;
    if (!m_host.Settings()->LoadList(&error))
        Log(error, true);
    return false;
}

void TTaskListPage::m_List_NewClick()
{
    if (!m_host.CheckPassword())
        return;
    const QString path = PickListFile(true, m_host.Translator()->Message(440));
    if (path.isEmpty())
        return;
    QString why;
    if (!CreateEmptyFile(path) || !SwitchToList(path, why)) {
        if (!why.isEmpty())
            Log(why, true);
        m_host.InfoBox(FormatMessage(*m_host.Translator(), 441, path));
        return;
    }
    ListChanged(FormatMessage(*m_host.Translator(), 442, path));
}

void TTaskListPage::m_List_OpenClick()
{
    if (!m_host.CheckPassword())
        return;
    const QString path = PickListFile(false, m_host.Translator()->Message(443));
    if (path.isEmpty())
        return;
    QString why;
    if (!SwitchToList(path, why)) {
        ListNotChanged(FormatMessage(*m_host.Translator(), 660, path, why));
        return;
    }
    ListChanged(FormatMessage(*m_host.Translator(), 444, path));
}

void TTaskListPage::m_List_SaveClick()
{
    if (!m_host.CheckPassword())
        return;
    const QString path = PickListFile(true, m_host.Translator()->Message(440));
    if (path.isEmpty())
        return;
    const QString old = m_host.Settings()->GetCurrentList();
    const QStringList oldIds = FromCommaText(m_host.Settings()->TaskIDs());
    m_host.Settings()->SetCurrentList(path);
    // The copy gets tasks of its own: new IDs, each with a copy of its history.
    QString error;
    if (!m_host.Settings()->RenewTaskIDs(&error))
        Log(error, true);
    QString why;
    const bool written = m_host.Settings()->SaveList(&why);
    if (!written || !m_host.Settings()->SaveSettings(false, &why)) {
        // The list in force stays the old one with its old IDs. Histories copied for a list that
        // was never written belong to nothing: they go.
        const QStringList newIds = FromCommaText(m_host.Settings()->TaskIDs());
        {
            QMutexLocker<QRecursiveMutex> lock(&m_host.Settings()->ListLock());
            for (int i = 0; i < m_host.Settings()->TaskCount() && i < oldIds.size(); ++i)
                m_host.Settings()->TaskAt(i)->ID = oldIds.at(i);
        }
        if (!written)
            for (const QString &id : newIds)
                if (!oldIds.contains(id))
                    DeleteHistory(m_host.GlobalUtils()->dbFolder(), id);
        m_host.Settings()->SetCurrentList(old);
        ListNotChanged(FormatMessage(*m_host.Translator(), 661, path, why));
        return;
    }
    ListChanged(FormatMessage(*m_host.Translator(), 445, path));
}

// Another list is in force: the engine and the window take it, and the log says so.
void TTaskListPage::ListChanged(const QString &text)
{
    AfterListChange(true);
    RefreshTaskList();
    Log(text);
}

// The list in force stays: the reason in the log and a message box.
void TTaskListPage::ListNotChanged(const QString &text)
{
    Log(text, true);
    m_host.InfoBox(text);
    RefreshTaskList();
}

void TTaskListPage::m_List_RefreshClick()
{
    if (!m_host.CheckPassword())
        return;
    const QList<int> rows = lv_List->SelectedRows();
    RefreshTaskList(rows.isEmpty() ? QString() : m_taskModel->TaskID(rows.first()));
}

void TTaskListPage::m_List_ImportClick()
{
    if (!m_host.CheckPassword())
        return;
    TFileDialogW dialog;
    dialog.Mode = TFileDialogW::Open;
    dialog.Title = m_host.Translator()->Message(446);
    dialog.Filter = ListFileFilter();
    dialog.FilterIndex = 1;
    dialog.DefaultExt = u"lst"_qs;
    dialog.InitialDir = m_host.GlobalUtils()->dbFolder();
    dialog.ShowHidden = true;
    QStringList files;
    bool ok = false;
    {
        TTrayMenuLock lock(m_host);
        ok = FileDialogW(m_host.HostWindow(), dialog, files);
    }
    if (!ok || files.isEmpty())
        return;
    const QString path = files.first();
    if (m_import || !m_host.Settings())
        return;   // one import at a time
    Log(FormatMessage(*m_host.Translator(), 447, path));
    // The file, of any size, is read and its tasks appended off the window thread (the list
    // takes each task under its lock); a timer shows the progress meanwhile.
    const QString program = m_host.GlobalUtils()->programFolder();
    auto importer = std::make_shared<TImporter>(QString(), QString());
    auto done = std::make_shared<std::atomic_bool>(false);
    m_import = importer;
    m_importDone = done;
    TSettings *list = m_host.Settings();
    if (!m_importProgress) {
        m_importProgress = new QTimer(this);
        m_importProgress->setInterval(200);
        connect(m_importProgress, &QTimer::timeout, this, &TTaskListPage::ShowImportProgress);
    }
    m_importStatus.clear();
    m_importProgress->start();
    m_host.Work().Start(
        [importer, done, path, program, list] {
            const TProductConfig config = TProductConfig::load(program);
            importer->SetCheckValues(config.oldCheck6(), config.oldCheck7());
            if (importer->Read(path) != 0)
                importer->Append(*list);
            *done = true;
            return importer;
        },
        [this](std::shared_ptr<TImporter> importer) {
            m_import.reset();
            m_importDone.reset();
            m_importProgress->stop();
            if (!m_importStatus.isEmpty() && m_status->text() == m_importStatus)
                m_status->setText(m_run->IdleText());
            if (m_host.Settings())
                ImportRead(*importer);
        });
}

void TTaskListPage::ShowImportProgress()
{
    if (!m_import)
        return;
    const auto [appended, total] = m_import->Progress();
    if (total <= 0)
        return;
    // Only over the idle text or our own: a running backup's status stays.
    const QString current = m_status->text();
    if (current != m_run->IdleText() && current != m_importStatus)
        return;
    m_importStatus = FormatMessage(*m_host.Translator(), 839, appended, total);
    m_status->setText(m_importStatus);
}

void TTaskListPage::WaitForImport()
{
    if (!m_import)
        return;
    // The worker appends to the list: it stops after its current task and is waited for.
    m_import->Cancel();
    while (m_importDone && !*m_importDone)
        QThread::msleep(10);
}

void TTaskListPage::ImportRead(TImporter &importer)
{
    const QString path = importer.Path();
    const int format = importer.Format();
    if (format != 0) {
        const int added = importer.Progress().first;
        SaveListLogged();
        QString text = FormatMessage(*m_host.Translator(), 449, path, format);
        Log(text);
        Log(FormatMessage(*m_host.Translator(), 701, added, path));
        if (importer.DroppedBlocks() > 0)
            Log(FormatMessage(*m_host.Translator(), 700, importer.DroppedBlocks(), path), true);
        if (importer.NamelessBlocks() > 0) {
            const QString skipped = FormatMessage(*m_host.Translator(), 838, importer.NamelessBlocks());
            Log(skipped);
            text += u'\n' + skipped;
        }
        m_host.InfoBox(text);
    } else {
        const QString text = FormatMessage(*m_host.Translator(), 448, path);
        if (!importer.Error().isEmpty())
            Log(importer.Error(), true);
        Log(text, true);
        m_host.InfoBox(text);
    }
    AfterListChange(true);
    RefreshTaskList();
}
