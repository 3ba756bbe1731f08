#pragma once
#include <QString>
#include <span>

class QObject;
class QWidget;
class TTranslator;

// The controls of a window described once: name, kind, caption, hint and the record field
// it edits. A window translates itself from its table, and one test walks the table.
namespace vw::ui {

enum class TControlKind {
    Label,
    LinkLabel,
    Edit,
    PasswordEdit,
    CheckBox,
    RadioButton,
    Group,
    DropDown,    // entries are interface texts, entry index = stored value
    Button,
    List,
    DatePicker,
    TimePicker,
    Bar,
    MenuEntry,   // a QAction
};

struct TControlSpec
{
    const char *Name;            // objectName
    TControlKind Kind;
    const char *Caption = "";    // interface text id ("84", "B_OK"); empty when none
    const char *Hint = "";       // interface text id; empty when none
    const char *Field = "";      // the record field it edits ("Name", "Backup type=1"); empty when none
    const char *Entries = "";    // drop-down entries: interface text ids, comma separated
};

// Sets caption, hint and drop-down entries of every control of the table found under root.
// Drop-down lists are refilled (their current index is kept when it still exists).
void Translate(QObject *root, std::span<const TControlSpec> table, const TTranslator &texts);

// The caption a control shows (label, button, check box, group title, action text), for tests.
QString CaptionOf(const QObject *control);
// The hint a control shows.
QString HintOf(const QObject *control);

// The interface text of an id: a number or a symbolic id ("B_OK").
QString InterfaceText(const TTranslator &texts, const char *id);

} // namespace vw::ui
