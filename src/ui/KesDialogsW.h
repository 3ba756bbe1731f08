#pragma once
#include <QFileDialog>
#include <QString>
#include <QStringList>

class QWidget;

// Message boxes, questions, inputs, folder and file choosers of the program's windows.
//
// Every window calls the free functions below (InfoBoxW, QuestionBoxW, SelectDirW,
// FileDialogW, and AskInput / AskCondition of ui/interface_InputBox.h and
// ui/interface_SpecialDialog.h). Each of them shows its real dialog, unless a
// TPromptService override is installed: then the override answers at once, without a
// modal loop. Tests install one (tests/support/ScriptedPrompts.h) to queue answers and
// to read back what was asked:
//
//     TScriptedPrompts prompts;            // installs itself, removes itself when destroyed
//     prompts.QueueQuestion(KesBox::IdYes);
//     prompts.QueueCondition(true, /*checked*/ true);
//     window.m_Task_DeleteClick();
//     QCOMPARE(prompts.Records().first().Text, expectedQuestion);
//
// The running program never installs an override.

// Styles and answers of the message boxes (the numbers the callers store and compare).
namespace KesBox {
inline constexpr int Ok = 0;
inline constexpr int OkCancel = 1;
inline constexpr int AbortRetryIgnore = 2;
inline constexpr int YesNoCancel = 3;
inline constexpr int YesNo = 4;
inline constexpr int RetryCancel = 5;
inline constexpr int IconStop = 0x10;
inline constexpr int IconQuestion = 0x20;
inline constexpr int IconWarning = 0x30;
inline constexpr int IconInformation = 0x40;
inline constexpr int DefaultButton2 = 0x100;
inline constexpr int DefaultButton3 = 0x200;

inline constexpr int IdOk = 1;
inline constexpr int IdCancel = 2;
inline constexpr int IdAbort = 3;
inline constexpr int IdRetry = 4;
inline constexpr int IdIgnore = 5;
inline constexpr int IdYes = 6;
inline constexpr int IdNo = 7;
} // namespace KesBox

// Option bits of the folder picker.
namespace SelectDirOption {
inline constexpr int NewFolder = 1; // a button to create a folder
inline constexpr int EditBox = 2;   // an edit box for typing a name
inline constexpr int Shares = 4;    // shared folders may be chosen (every folder is a plain folder here)
inline constexpr int NewStyle = 8;  // resizable dialog
inline constexpr int Files = 16;    // files are listed too
inline constexpr int Validate = 32; // a typed name that is not a folder is refused with a message
inline constexpr int Default = NewFolder | NewStyle;
// A picker where a path may also be typed (and must name a folder).
inline constexpr int TypedPath = NewFolder | NewStyle | EditBox | Validate;
} // namespace SelectDirOption

// One file-open or file-save dialog. Filter is "Name (*.a)|*.a|All (*.*)|*.*"; FilterIndex
// counts from 1 and holds the chosen filter afterwards.
struct TFileDialogW
{
    enum TMode { Open, Save };
    TMode Mode = Open;
    QString Title;
    QString Filter;
    int FilterIndex = 1;
    QString DefaultExt;       // without the dot; added to a typed name without extension
    QString InitialDir;
    QString FileName;
    bool AllowMultiSelect = false;
    bool ShowHidden = false;
    bool ResolveLinks = true; // return a link's target instead of the link itself
};

class TPromptService
{
public:
    virtual ~TPromptService() = default;

    virtual void InfoBox(QWidget *owner, const QString &text, const QString &caption) = 0;
    virtual int QuestionBox(QWidget *owner, const QString &text, const QString &caption, int style) = 0;
    virtual bool SelectDir(const QString &title, const QString &root, QString &folder, QWidget *owner, int options) = 0;
    virtual bool FileDialog(QWidget *owner, TFileDialogW &dialog, QStringList &files) = 0;
    virtual bool AskInput(const QString &caption, const QString &prompt, bool password, QString &text) = 0;
    virtual bool AskCondition(const QString &caption, const QString &prompt, const QString &conditionCaption,
                              bool &checked, const QString &hint) = 0;

    // The service that answers instead of the real dialogs, or none.
    static TPromptService *Override();
    static void SetOverride(TPromptService *service);
};

// An information box: OK button, information icon.
void InfoBoxW(QWidget *owner, const QString &text, const QString &caption);

// A message box of the given style; returns the button pressed (KesBox::IdYes, KesBox::IdNo ...).
int QuestionBoxW(QWidget *owner, const QString &text, const QString &caption, int style = KesBox::YesNo);

// The folder picker. Returns true when the user chose a folder, which then replaces folder.
// A starting folder that does not exist is replaced by an empty text first.
bool SelectDirW(const QString &title, const QString &root, QString &folder, QWidget *owner = nullptr,
                int options = SelectDirOption::Default);

// A file-open or file-save dialog. Returns true and the chosen files when the user confirmed.
bool FileDialogW(QWidget *owner, TFileDialogW &dialog, QStringList &files);

// The folder picker's window, for SelectDirW and for tests.
class TKesSelectDirDialog : public QFileDialog
{
    Q_OBJECT
public:
    TKesSelectDirDialog(const QString &title, const QString &root, const QString &folder, QWidget *owner, int options);

    QString ChosenFolder() const;

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool InsideRoot(const QString &path) const;
    QString TypedPath() const;

    QString m_Root;
    int m_Options;
    QWidget *m_Owner;
    bool m_Centred = false;
};
