#pragma once
#include <QString>

class QWidget;
struct TTaskEditorState;

// Small helpers that the task editor's pages share.
namespace vw::task {

// The caption of the editor's message boxes: the product title.
QString EditorBoxCaption();

// A path the user picked or typed, in its network form when "Automatically convert paths to
// UNC" is on (unchanged when it has none).
QString ConvertedPath(const TTaskEditorState &state, const QString &path);

// The location kind a text names now: 0 an existing file, 1 an existing folder, 3 anything else.
int KindOfPath(const QString &text);

// The longest dropped name taken; longer ones are skipped.
inline constexpr int MaxDroppedName = 3000;

} // namespace vw::task
