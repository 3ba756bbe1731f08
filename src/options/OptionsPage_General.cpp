/*
 * Binds the General page's widgets and sets its autostart controls and service buttons from the
 * service state passed in by the caller; it queries no service itself.
 */
#include "options/OptionsPage_General.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace vw::options {

TGeneralPage::TGeneralPage(QWidget *parent) : TOptionsPage(GeneralPageIndex, parent)
{
    Bind(cb_HotKey, "cb_HotKey");
    Bind(e_Temp, "e_Temp");
    Bind(b_Browse, "b_Browse");
    Bind(l_Language, "l_Language");
    Bind(cb_Languages, "cb_Languages");
    Bind(cb_Autocheck, "cb_Autocheck");
    Bind(l_AutostartApp, "l_AutostartApp");
    Bind(cb_Autostart, "cb_Autostart");
    Bind(cb_AutostartInterface, "cb_AutostartInterface");
    Bind(b_SStart, "b_SStart");
    Bind(b_SStop, "b_SStop");
    Bind(b_SInstall, "b_SInstall");
    Bind(b_SUninstall, "b_SUninstall");
    Bind(b_SLogon, "b_SLogon");
}

void TGeneralPage::ApplyServiceState(bool installed)
{
    l_AutostartApp->setEnabled(!installed);
    cb_Autostart->setEnabled(!installed);
    cb_AutostartInterface->setEnabled(installed);
    // The choice that was just disabled is also reset, so no hidden setting stays behind. It is
    // not restored later: index 2 becomes 0 on installing and stays 0 after uninstalling.
    if (installed)
        cb_Autostart->setCurrentIndex(0);
    else
        cb_AutostartInterface->setChecked(false);
}

void TGeneralPage::ApplyServiceButtons(const TServiceState &state, bool known)
{
    const bool installed = state.Installed, running = state.Running;
    // Stopped service: Start, Uninstall and Logon. Running: Stop, Uninstall and Logon. Not
    // installed: Install alone.
    b_SStart->setEnabled(known && installed && !running);
    b_SStop->setEnabled(known && installed && running);
    b_SInstall->setEnabled(known && !installed);
    b_SUninstall->setEnabled(known && installed);
    b_SLogon->setEnabled(known && installed);
}

} // namespace vw::options
