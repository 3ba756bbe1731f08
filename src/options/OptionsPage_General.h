#pragma once
#include "options/OptionsPages.h"
#include "options/ServiceControl.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vw::options {

inline constexpr int GeneralPageIndex = 0;

// The General page: the hot key, the temporary folder, what starts at logon and the engine
// service's buttons, which follow the service's state.
class TGeneralPage : public TOptionsPage
{
    Q_OBJECT
public:
    explicit TGeneralPage(QWidget *parent = nullptr);

    // An installed service starts the engine: the engine's run entry is off and the
    // interface's may start with it; without the service the other way round.
    void ApplyServiceState(bool installed);
    // The buttons that fit the state; none while known is false.
    void ApplyServiceButtons(const TServiceState &state, bool known);

    QComboBox *cb_HotKey;
    QLineEdit *e_Temp;
    QPushButton *b_Browse;
    QLabel *l_Language;
    QComboBox *cb_Languages;
    QCheckBox *cb_Autocheck;
    QLabel *l_AutostartApp;
    QComboBox *cb_Autostart;
    QCheckBox *cb_AutostartInterface;
    QPushButton *b_SStart;
    QPushButton *b_SStop;
    QPushButton *b_SInstall;
    QPushButton *b_SUninstall;
    QPushButton *b_SLogon;
};

} // namespace vw::options
