#pragma once

namespace vw::task {

// Installs the dialogs of this library that others open through vw::ui::FeatureDialogs():
// the logon dialog of the engine service.
void InstallFeatureDialogs();

} // namespace vw::task
