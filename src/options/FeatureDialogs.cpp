/*
 * Assigns two lambdas to the shared dialog table of vw::ui, so InstallFeatureDialogs must run
 * before other code opens these dialogs through it. Each lambda shows its form, waits for it to
 * close and reports whether it was accepted.
 */
#include "options/FeatureDialogs.h"

#include "options/interface_FTP.h"
#include "options/interface_Services.h"
#include "ui/FeatureDialogs.h"
#include "ui/FormEnvironment.h"

namespace vw::options {

void InstallFeatureDialogs()
{
    vw::ui::TFeatureDialogs &dialogs = vw::ui::FeatureDialogs();

    dialogs.EditFtpAddress = [](QWidget *owner, QString &address) {
        Tform_FTP form(owner);
        // A text that is no FTP address leaves the defaults.
        form.FTPAddress.ParseAddress(address);
        form.exec();
        // Closing without OK leaves the caller's text untouched.
        if (form.Tag != Forms::OkMarker)
            return false;
        address = form.FTPAddress.EncodeAddress();
        return true;
    };

    dialogs.PickService = [](QWidget *owner, bool start, QString &name) {
        Tform_Services form(owner);
        form.Start = start;
        form.exec();
        if (form.Tag != Forms::OkMarker)
            return false;
        name = form.ResultName;
        return true;
    };
}

} // namespace vw::options
