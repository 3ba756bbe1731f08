#pragma once

namespace vw::options {

// Installs the dialogs of this library that others open through vw::ui::FeatureDialogs():
// the FTP destination editor and the services dialog.
void InstallFeatureDialogs();

} // namespace vw::options
