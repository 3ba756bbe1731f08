#pragma once
#include <QString>
#include <QStringList>
#include <functional>

class QAbstractButton;
class QGridLayout;
class QLabel;
class QIcon;
class QWidget;
struct TTaskEditorState;
namespace vw::ui {
class TOwnerDrawList;
}

// Lists of the task editor whose rows are plain texts (filter masks, event entries): the rows
// own nothing, each row's icon follows from its text.
namespace vw::task {

using TRowIcon = std::function<QIcon(const QString &text)>;

// A multi-select list of 25-pixel rows with 24-pixel icons.
vw::ui::TOwnerDrawList *NewTextList(const char *name, const TTaskEditorState &state, QWidget *parent);

void SetListTexts(vw::ui::TOwnerDrawList *list, const QStringList &texts, const TRowIcon &icon);
void AppendListText(vw::ui::TOwnerDrawList *list, const QString &text, const TRowIcon &icon);

// Every selected row, from the top, in the input box (message 33); a confirmed non-empty text
// replaces the row's.
void EditSelectedTexts(vw::ui::TOwnerDrawList *list, const TRowIcon &icon);
// Asks with message 34; on Yes removes every selected row, from the last to the first.
void DeleteSelectedTexts(QWidget *owner, vw::ui::TOwnerDrawList *list);

// Edit and Delete are enabled exactly when the list has a selection.
void UpdateListButtons(const vw::ui::TOwnerDrawList *list, QAbstractButton *edit, QAbstractButton *remove);

// The editor's image of that index; none when the images are missing.
QIcon EditorImage(const TTaskEditorState &state, int index);

// A list with its label above it and its Add, Edit and Delete buttons on its right, placed at
// the row of the grid (the list takes the row below the label).
void PlaceTextList(QGridLayout *grid, int row, QLabel *label, vw::ui::TOwnerDrawList *list, QAbstractButton *add,
                   QAbstractButton *edit, QAbstractButton *remove);

} // namespace vw::task
