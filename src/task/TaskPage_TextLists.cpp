#include "task/TaskPage_TextLists.h"

#include "model/KesCommonW.h"
#include "model/bmConstants.h"
#include "model/bmTranslator.h"
#include "task/TaskPage.h"
#include "ui/FormEnvironment.h"
#include "ui/KesDialogsW.h"
#include "ui/OwnerDrawList.h"
#include "ui/interface_InputBox.h"

#include <QAbstractButton>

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
    new QListWidgetItem(icon(text), text, list);
    list->UpdateScrollExtent();
}

void EditSelectedTexts(vw::ui::TOwnerDrawList *list, const TRowIcon &icon)
{
    const QString caption = ProductTitle();
    const QString prompt = Forms::Texts().Message(33);
    for (int row : list->SelectedRows()) {
        QListWidgetItem *item = list->item(row);
        QString text = item->text();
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
    if (QuestionBoxW(owner, Forms::Texts().Message(34), ProductTitle()) != KesBox::IdYes)
        return;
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

QString ConvertPath(const TTaskEditorState &state, const QString &path)
{
    return state.ConvertToUnc ? UniversalName(path) : path;
}

QIcon EditorImage(const TTaskEditorState &state, int index)
{
    return index >= 0 && index < state.Images.size() ? state.Images.at(index) : QIcon();
}

QString ProductTitle()
{
    return QString::fromUtf16(bm::ProductTitle);
}

} // namespace vw::task
