#pragma once
#include <QString>
#include <functional>

class QWidget;

// Dialogs of one feature library that another one opens. Libraries on the same floor never
// call each other: the one that owns a dialog installs it here, the others call through here.
// The options library installs its dialogs with vw::options::InstallFeatureDialogs(), the task
// library its own with vw::task::InstallFeatureDialogs(); the program does that at start-up,
// and tests that open a caller do it too.
namespace vw::ui {

struct TFeatureDialogs
{
    // The FTP destination editor on an FTP address string. True after OK, with the edited
    // address in address; false (address unchanged) after Cancel.
    std::function<bool(QWidget *owner, QString &address)> EditFtpAddress;
    // The services dialog: start tells whether the chosen service is to be started or stopped.
    // True after OK, with the chosen service's name; false after Cancel.
    std::function<bool(QWidget *owner, bool start, QString &name)> PickService;
    // The logon dialog of the engine service: true after OK, with systemAccount set, or the
    // account and its password; false after Cancel.
    std::function<bool(QWidget *owner, bool &systemAccount, QString &account, QString &password)> AskServiceLogon;
};

TFeatureDialogs &FeatureDialogs();

} // namespace vw::ui
