// The Tools menu's Options entry (and the toolbar's b_Options), and what the main window does
// with the options dialog's result.

#include "main/interface_Main.h"

#include "link/EngineCommands.h"
#include "main/HistoryPage.h"
#include "main/LogPage.h"
#include "model/Settings.h"
#include "model/UISettings.h"
#include "model/bmTranslator.h"
#include "options/interface_Options.h"
#include "ui/Images.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

namespace {

// Hints stay up for the "Hint hide time" of the interface settings: every widget's hint is
// shown with that time, unless the widget sets a time of its own.
class THintTimeFilter : public QObject
{
public:
    explicit THintTimeFilter(QObject *parent) : QObject(parent) {}
    int HideTime = 5000;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(watched);
        if (w->toolTip().isEmpty() || w->toolTipDuration() >= 0)
            return false;
        const auto *help = static_cast<QHelpEvent *>(event);
        QToolTip::showText(help->globalPos(), w->toolTip(), w, QRect(), HideTime);
        return true;
    }
};

THintTimeFilter *HintTimeFilter()
{
    static QPointer<THintTimeFilter> filter;
    if (!filter && qApp) {
        filter = new THintTimeFilter(qApp);
        qApp->installEventFilter(filter);
    }
    return filter;
}

} // namespace

void Tform_KB8_Main::CreateOptionsComponents()
{
    m_Tools_Options = new QAction(this);
    m_Tools_Options->setObjectName(QStringLiteral("m_Tools_Options"));
    m_Tools->addAction(m_Tools_Options);

    b_Options = new QToolButton(tb_Main);
    b_Options->setObjectName(QStringLiteral("b_Options"));
    b_Options->setIcon(vw::ui::MakeOptionsImages().value(0));
    b_Options->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b_Options->setAutoRaise(true);
    // Before the tools' buttons (update, help) and About, which end the bar.
    QAction *before = nullptr;
    for (QAction *a : tb_Main->actions()) {
        QWidget *w = tb_Main->widgetForAction(a);
        if (!before && w && (w == b_About || w->objectName() == u"b_Update"_qs || w->objectName() == u"b_Help"_qs))
            before = a;
    }
    tb_Main->insertWidget(before, b_Options);

    connect(m_Tools_Options, &QAction::triggered, this, &Tform_KB8_Main::m_Tools_OptionsClick);
    connect(b_Options, &QToolButton::clicked, this, &Tform_KB8_Main::m_Tools_OptionsClick);
}

void Tform_KB8_Main::TranslateOptionsCaptions()
{
    m_Tools->setTitle(m_translator->InterfaceText(14));
    m_Tools_Options->setText(m_translator->InterfaceText(15));
    b_Options->setText(m_Tools_Options->text());
}

// The part of the appearance that the options dialog added: hint hide time and icons of the
// pages (the update timer is the update checks').
void Tform_KB8_Main::ApplyOptionsAppearance()
{
    const TUISettings &ui = *m_uiSettings;
    if (THintTimeFilter *filter = HintTimeFilter())
        filter->HideTime = ui.HintHideTime > 0 ? ui.HintHideTime : 5000;
    const QList<QIcon> icons = {m_taskImagesSmall.value(vw::ui::imgProperty), m_taskImagesSmall.value(vw::ui::imgBackup),
                                m_taskImagesSmall.value(vw::ui::imgSummary)};
    const QList<QWidget *> tabs = {tab_Properties, tab_History, tab_Log};
    for (int i = 0; i < tabs.size(); ++i) {
        const int index = pc_Main->indexOf(tabs[i]);
        if (index >= 0)
            pc_Main->setTabIcon(index, ui.ShowIconsInTabs ? icons[i] : QIcon());
    }
}

void Tform_KB8_Main::m_Tools_OptionsClick()
{
    // One options dialog at a time.
    if (m_optionsOpen || !CheckPassword())
        return;
    const QString oldLanguage = m_settings->GetLanguage();
    int tag = -1;
    m_optionsOpen = true;
    {
        TTrayMenuLock lock(*this);
        Tform_Options form(*m_settings, *m_uiSettings, this);
        form.exec();
        tag = form.Tag;
    }
    m_optionsOpen = false;
    if (tag != OkMarker)
        return;

    // 1. Both files; 2. the engine rereads its settings.
    SaveSettingsLogged();
    QString error;
    if (!m_uiSettings->SaveInterfaceSettings(false, &error))
        LogLine(error, true);
    PostEngineCommand(CMD_RELOADINI);
    // 3. Appearance, with the hot key (registered again only when its index changed).
    ApplyAppearance();
    // 4. Language.
    if (m_settings->GetLanguage().toUpper() != oldLanguage.toUpper()) {
        if (!m_translator->SetLanguage(m_settings->GetLanguage(), &error))
            LogLine(error, true);
        TranslateCaptions();
    }
}
