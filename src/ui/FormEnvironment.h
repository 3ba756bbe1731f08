#pragma once
#include <QString>

class QWidget;
class TTranslator;
class TUISettings;

// What every window of the program reads when it is created: the translator for its texts
// and the interface settings for its font and hints. The main window owns both objects and
// installs them once at start-up, right after creating them:
//
//     Forms::SetEnvironment(m_Translator, m_UISettings);
//
// A window then looks its captions up in Forms::Texts(), fills its messages with the helpers
// of model/TextFormat.h given Forms::Texts(), and applies the interface look with
// Forms::ApplySettings(this).
namespace Forms {

// The OK marker: a dialog left with OK sets its tag to this value, otherwise the tag is -1.
inline constexpr int OkMarker = 8080;
inline constexpr int NoMarker = -1;

void SetEnvironment(TTranslator *translator, TUISettings *uiSettings);
// The installed translator; before one is installed, a translator without language files,
// whose every lookup gives the not-found text.
TTranslator &Texts();
TUISettings *UISettings(); // null before one is installed

// Applies the interface font ("Font name", "Font size") and the hint setting ("Show hints")
// to a window and everything in it.
void ApplySettings(QWidget *form);

} // namespace Forms
