/*
 * Holds one shared table of dialog callbacks, empty until filled in.
 */
#include "ui/FeatureDialogs.h"

namespace vw::ui {

TFeatureDialogs &FeatureDialogs()
{
    static TFeatureDialogs dialogs;
    return dialogs;
}

} // namespace vw::ui
