#include "main/HistoryPage.h"

#include "main/HistoryModel.h"
#include "main/MainHost.h"
#include "main/NamedControls.h"
#include "model/GlobalUtils.h"
#include "model/History.h"
#include "model/KesCommonW.h"
#include "model/Settings.h"
#include "model/TextFormat.h"
#include "model/bmTranslator.h"
#include "task/DeleteBackupFiles.h"
#include "task/interface_Backup.h"
#include "ui/DisplayTexts.h"
#include "ui/KesDialogsW.h"
#include "ui/ListViewW.h"
#include "ui/interface_SpecialDialog.h"

#include <QMenu>
#include <QVBoxLayout>

THistoryPage::THistoryPage(IMainHost &host, const QList<QIcon> &images, QWidget *parent)
    : QWidget(parent), m_host(host), m_images(images), m_History(new QMenu(this))
{
    setObjectName(QStringLiteral("tab_History"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_History->setObjectName(QStringLiteral("m_History"));
    connect(m_History, &QMenu::aboutToShow, this, [this] {
        CreateMenuEntries();
        UpdateMenu();
    });
}

TListViewW *THistoryPage::View()
{
    if (m_view)
        return m_view;
    m_model = new THistoryModel(this);
    m_model->setObjectName(QStringLiteral("model_History"));
    m_view = new TListViewW(3, this);
    m_view->setObjectName(QStringLiteral("lv_History"));
    m_view->SetReportOnly(true);
    m_view->SetFillLastColumn(true);
    m_view->SetImages(m_images, m_images);
    m_view->SetSourceModel(m_model);
    m_view->SetGridLines(m_grid);
    m_view->SetShowImages(m_showImages);
    for (int c = 0; c < m_widths.size(); ++c)
        if (m_widths.at(c) >= 0)
            m_view->SetColumnWidth(c, m_widths.at(c));
    if (!m_captions.isEmpty())
        m_view->SetColumnCaptions(m_captions);
    layout()->addWidget(m_view);
    connect(m_view, &TListViewW::RowActivated, this, &THistoryPage::m_History_PropertiesClick);
    connect(m_view, &TListViewW::DeletePressed, this, &THistoryPage::m_History_DeleteClick);
    connect(m_view, &TListViewW::ContextMenuAt, this, [this](const QPoint &at) { Popup()->popup(at); });
    if (m_fillPending)
        FillNow();
    return m_view;
}

void THistoryPage::showEvent(QShowEvent *event)
{
    View();
    QWidget::showEvent(event);
}

// Properties, Park, Restore, a separator and Delete in a menu, each with its command.
void THistoryPage::AddCommands(QMenu *menu, const std::array<const char *, 4> &names, const std::array<QAction **, 4> &actions)
{
    static constexpr void (THistoryPage::*Commands[4])() = {&THistoryPage::m_History_PropertiesClick, &THistoryPage::m_History_ParkClick,
                                                             &THistoryPage::m_History_RestoreClick, &THistoryPage::m_History_DeleteClick};
    for (int i = 0; i < 4; ++i) {
        *actions[i] = vw::main::NamedAction(this, names[i], i == 1);
        if (i == 3)
            menu->addSeparator();
        menu->addAction(*actions[i]);
        connect(*actions[i], &QAction::triggered, this, Commands[i]);
    }
}

void THistoryPage::CreateMenuEntries()
{
    if (m_History_Properties)
        return;
    AddCommands(m_History, {"m_History_Properties", "m_History_Park", "m_History_Restore", "m_History_Delete"},
                {&m_History_Properties, &m_History_Park, &m_History_Restore, &m_History_Delete});
    TranslateCaptions();
}

QMenu *THistoryPage::Popup()
{
    if (pop_History)
        return pop_History;
    pop_History = new QMenu(this);
    pop_History->setObjectName(QStringLiteral("pop_History"));
    AddCommands(pop_History, {"m_Pop_HProperties", "m_Pop_HPark", "m_Pop_HRestore", "m_Pop_HDelete"},
                {&m_Pop_HProperties, &m_Pop_HPark, &m_Pop_HRestore, &m_Pop_HDelete});
    connect(pop_History, &QMenu::aboutToShow, this, &THistoryPage::UpdateMenu);
    TranslateCaptions();
    return pop_History;
}

void THistoryPage::TranslateCaptions()
{
    const TTranslator *tr = m_host.Translator();
    if (!tr)
        return;
    m_History->setTitle(tr->InterfaceText(575));
    m_captions = {tr->InterfaceText(369), tr->InterfaceText(370), tr->InterfaceText(371)};
    if (m_view)
        m_view->SetColumnCaptions(m_captions);
    const QList<QPair<QAction *, int>> actions = {
        {m_History_Delete, 576},     {m_Pop_HDelete, 576},     {m_History_Properties, 577}, {m_Pop_HProperties, 577},
        {m_History_Restore, 871},    {m_Pop_HRestore, 871},    {m_History_Park, 578},       {m_Pop_HPark, 578}};
    for (const auto &a : actions)
        if (a.first)
            a.first->setText(tr->InterfaceText(a.second));
}

void THistoryPage::SetGridLines(bool on)
{
    m_grid = on;
    if (m_view)
        m_view->SetGridLines(on);
}

void THistoryPage::SetShowImages(bool show)
{
    m_showImages = show;
    if (m_view)
        m_view->SetShowImages(show);
}

void THistoryPage::SetColumnWidth(int column, int width)
{
    if (column >= 0 && column < m_widths.size())
        m_widths[column] = width;
    if (m_view)
        m_view->SetColumnWidth(column, width);
}

int THistoryPage::ColumnWidth(int column) const
{
    if (m_view)
        return m_view->ColumnWidth(column);
    return m_widths.value(column);
}

QStringList THistoryPage::SelectedBackupIDs()
{
    QStringList ids;
    View();
    if (m_model->IsSummary())
        return ids;
    for (int r : m_view->SelectedRows())
        ids << m_model->BackupID(r);
    return ids;
}

void THistoryPage::Fill()
{
    if (!m_view) {
        m_fillPending = true;
        return;
    }
    FillNow();
}

void THistoryPage::FillNow()
{
    m_fillPending = false;
    const TTranslator *tr = m_host.Translator();
    const TGlobalUtils *utils = m_host.GlobalUtils();
    if (!tr || !utils)
        return;
    const QString task = m_host.SingleSelectedTask();
    if (task.isEmpty()) {
        m_model->ShowSummary(m_host.SelectedTaskCount(), *tr);
    } else {
        TBackupList history;
        history.Load(utils->dbFolder(), task, utils->programFolder());
        m_model->ShowRecords(history, *tr);
    }
    m_view->WidenColumnToContents(0);
}

void THistoryPage::UpdateMenu()
{
    CreateMenuEntries();
    const bool enabled = !m_host.SingleSelectedTask().isEmpty() && !SelectedBackupIDs().isEmpty();
    bool parked = false;
    if (enabled)
        for (int r : m_view->SelectedRows())
            parked = parked || m_model->IsParked(r);
    for (QAction *a : {m_History_Properties, m_History_Park, m_History_Delete, m_Pop_HProperties, m_Pop_HPark,
                       m_Pop_HDelete})
        if (a)
            a->setEnabled(enabled);
    // One backup is restored at a time.
    for (QAction *a : {m_History_Restore, m_Pop_HRestore})
        if (a)
            a->setEnabled(enabled && SelectedBackupIDs().size() == 1);
    m_History_Park->setChecked(enabled && parked);
    if (m_Pop_HPark)
        m_Pop_HPark->setChecked(enabled && parked);
}

bool THistoryPage::CommandAllowed()
{
    if (!m_host.CheckPassword())
        return false;
    return !m_host.SingleSelectedTask().isEmpty() && !SelectedBackupIDs().isEmpty();
}

void THistoryPage::m_History_PropertiesClick()
{
    if (!CommandAllowed())
        return;
    const TGlobalUtils &utils = *m_host.GlobalUtils();
    TBackupList history;
    history.Load(utils.dbFolder(), m_host.SingleSelectedTask(), utils.programFolder());
    const TBackup *record = history.FindByID(SelectedBackupIDs().constFirst());
    if (!record)
        return;
    TTrayMenuLock lock(m_host);
    Tform_Backup form(*record, m_host.HostWindow());
    const QString task = m_host.SingleSelectedTask();
    const QString id = record->BackupID;
    connect(&form, &Tform_Backup::RestoreRequested, this, [this, task, id] { StartRestore(task, id); });
    form.exec();
}

void THistoryPage::m_History_RestoreClick()
{
    if (!CommandAllowed() || SelectedBackupIDs().size() != 1)
        return;
    StartRestore(m_host.SingleSelectedTask(), SelectedBackupIDs().constFirst());
}

void THistoryPage::StartRestore(const QString &taskID, const QString &backupID)
{
    // The decompressor reads the history and restores; this window copies nothing.
    auto quoted = [](QString text) {
        text.replace(u'"', u"\"\"\""_qs);
        return QString(u'"' + text + u'"');
    };
    QStringList parameters{u"--record"_qs, quoted(HistoryFilePath(m_host.GlobalUtils()->dbFolder(), taskID)),
                           quoted(backupID), quoted(m_host.Settings()->GetLanguage())};
    m_host.StartSibling(u"VWDecompressor.exe"_qs, parameters.join(u' '), true);
}

void THistoryPage::m_History_ParkClick()
{
    if (!CommandAllowed())
        return;
    const TGlobalUtils &utils = *m_host.GlobalUtils();
    const TTranslator &tr = *m_host.Translator();
    const QString task = m_host.SingleSelectedTask();
    const QStringList ids = SelectedBackupIDs();
    TBackupList history;
    history.Load(utils.dbFolder(), task, utils.programFolder());
    // A selection with a parked backup is unparked as a whole; any other is parked.
    bool anyParked = false;
    for (const QString &id : ids)
        if (const TBackup *b = history.FindByID(id))
            anyParked = anyParked || b->Parked;
    for (const QString &id : ids) {
        if (TBackup *b = history.FindByID(id)) {
            b->Parked = !anyParked;
            m_host.LogLine(FormatMessage(tr, 468, id), false);
        }
    }
    QString error;
    if (!history.Save(utils.dbFolder(), task, utils.programFolder(), &error))
        m_host.LogLine(error, true);
    m_host.RefreshHistory();
}

void THistoryPage::m_History_DeleteClick()
{
    if (!CommandAllowed())
        return;
    const TGlobalUtils &utils = *m_host.GlobalUtils();
    const TTranslator &tr = *m_host.Translator();
    const QString task = m_host.SingleSelectedTask();
    const QStringList ids = SelectedBackupIDs();
    m_host.ClearLongOperationAbort();
    bool withFiles = false;
    bool ok = false;
    {
        TTrayMenuLock lock(m_host);
        ok = AskCondition(vw::ui::ProductTitleText(), tr.Message(469), tr.Message(130), withFiles, tr.Message(131));
    }
    if (!ok)
        return;
    TBackupList history;
    history.Load(utils.dbFolder(), task, utils.programFolder());
    for (qsizetype i = ids.size() - 1; i >= 0; --i) {
        const QString &id = ids.at(i);
        const TBackup *record = history.FindByID(id);
        if (!record)
            continue;
        if (record->Parked) {
            m_host.LogLine(FormatMessage(tr, 471, id), true);
            continue;
        }
        m_host.LogLine(FormatMessage(tr, 470, id), false);
        // The record goes only with its files: otherwise they would be forgotten.
        if (withFiles && !DeleteBackupFiles(*record, m_host)) {
            if (m_host.LongOperationAborted())
                break;
            continue;
        }
        history.DeleteByID(id);
        if (m_host.LongOperationAborted())
            break;
    }
    QString error;
    if (!history.Save(utils.dbFolder(), task, utils.programFolder(), &error))
        m_host.LogLine(error, true);
    m_host.RefreshHistory();
}
