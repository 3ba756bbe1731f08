/*
 * Puts a handler into the shared dialog table of vw::ui, so that code there can ask for a logon
 * without depending on this library; it must be installed before the first request.
 */
#include "task/FeatureDialogs.h"

#include "task/interface_Logon.h"
#include "ui/FeatureDialogs.h"
#include "ui/FormEnvironment.h"

namespace vw::task {

void InstallFeatureDialogs()
{
    vw::ui::FeatureDialogs().AskServiceLogon = [](QWidget *owner, bool &systemAccount, QString &account,
                                                  QString &password) {
        Tform_Logon form(owner);
        form.exec();
        // The form's Tag tells how it was closed. Unless that was OK, the caller's three variables
        // keep their values.
        if (form.Tag != Forms::OkMarker)
            return false;
        systemAccount = form.SystemAccount();
        account = form.AccountName();
        password = form.Password();
        return true;
    };
}

} // namespace vw::task
