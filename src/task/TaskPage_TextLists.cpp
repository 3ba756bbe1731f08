/*
 * Creates, fills, edits and lays out the task editor's lists of text rows. A row holds just its
 * text and an icon that the caller's TRowIcon derives from it, so the icon is computed again when
 * the text changes. Functions that change rows finish with UpdateScrollExtent; button states are
 * refreshed separately through UpdateListButtons.
 */
#include "task/TaskPage_TextLists.h"

#include "model/KesCommonW.h"
#include "model/bmConstants.h"
#include "model/bmTranslator.h"
#include "task/TaskEditorParts.h"
#include "task/TaskPage.h"
#include "ui/FormEnvironment.h"
#include "ui/KesDialogsW.h"
#include "ui/OwnerDrawList.h"
#include "ui/interface_InputBox.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>

namespace vw::task {

vw::ui::TOwnerDrawList *NewTextList(const char *name, const TTaskEditorState &state, QWidget *parent)
{
    auto *list = new vw::ui::TOwnerDrawList(25, 24, true, parent);
    list->setObjectName(QString::fromLatin1(name));
    list->SetShowIcons(state.ShowIcons);
    return list;
}

void SetListTexts(vw::ui::TOwnerDrawList *list, const QStringList &texts, const TRowIcon &icon)
{
    list->clear();
    for (const QString &text : texts)
        new QListWidgetItem(icon(text), text, list);
    list->UpdateScrollExtent();
}

void AppendListText(vw::ui::TOwnerDrawList *list, const QString &text, const TRowIcon &icon)
{
    // Given the list as parent, the item adds itself at the end and belongs to the list.
    new QListWidgetItem(icon(text), text, list);
    list->UpdateScrollExtent();
}

void EditSelectedTexts(vw::ui::TOwnerDrawList *list, const TRowIcon &icon)
{
    const QString caption = EditorBoxCaption();
    const QString prompt = Forms::Texts().Message(33);
    for (int row : list->SelectedRows()) {
        QListWidgetItem *item = list->item(row);
        QString text = item->text();
        // Each selected row gets its own input box; cancelling or entering an empty text leaves
        // that row as it was and goes on to the next.
        if (AskInput(caption, prompt, false, text) && !text.isEmpty()) {
            item->setText(text);
            item->setIcon(icon(text));
        }
    }
    list->UpdateScrollExtent();
}

void DeleteSelectedTexts(QWidget *owner, vw::ui::TOwnerDrawList *list)
{
    const QList<int> rows = list->SelectedRows();
    if (rows.isEmpty())
        return;
    if (QuestionBoxW(owner, Forms::Texts().Message(34), EditorBoxCaption()) != KesBox::IdYes)
        return;
    // takeItem hands over ownership, hence the delete. Going backwards through ascending rows
    // keeps the remaining numbers valid: removing row 1 before row 3 would move the latter to 2.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        delete list->takeItem(*it);
    list->UpdateScrollExtent();
}

void UpdateListButtons(const vw::ui::TOwnerDrawList *list, QAbstractButton *edit, QAbstractButton *remove)
{
    const bool selected = !list->selectedItems().isEmpty();
    edit->setEnabled(selected);
    remove->setEnabled(selected);
}

QIcon EditorImage(const TTaskEditorState &state, int index)
{
    // An index outside the images gives an empty icon.
    return index >= 0 && index < state.Images.size() ? state.Images.at(index) : QIcon();
}

void PlaceTextList(QGridLayout *grid, int row, QLabel *label, vw::ui::TOwnerDrawList *list, QAbstractButton *add,
                   QAbstractButton *edit, QAbstractButton *remove)
{
    // Each list takes two grid rows, so the next one must start at row + 2; the list's own row
    // takes the spare height.
    grid->addWidget(label, row, 0, 1, 2);
    grid->addWidget(list, row + 1, 0);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(edit);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    grid->addLayout(buttons, row + 1, 1);
    grid->setRowStretch(row + 1, 1);
}

} // namespace vw::task
