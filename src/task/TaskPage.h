#pragma once
#include "ui/ControlTable.h"
#include "ui/PagedDialog.h"

#include <QIcon>
#include <QList>
#include <QWidget>
#include <optional>
#include <span>

class TTask;
class TLastUsedFile;

// What the pages of the task editor share: the editor's images, the "Show icons in tabs"
// copy and the working state that several pages read and write.
struct TTaskEditorState
{
    QList<QIcon> Images;       // vw::ui::MakeEditorImages()
    bool ShowIcons = true;
    bool ConvertToUnc = false; // "Automatically convert paths to UNC"
    bool ResolveLinks = true;  // "Deference links"
    QString LastFtp;           // seeds the FTP editor
    QString LastDirectory;     // seeds the next folder picker
};

// One page of the task editor. It loads its controls from a task, stores them into one,
// seeds a new task from the last-used file and writes its keys there, and applies its own
// enabling rules. A page can be created and tested alone.
class TTaskPage : public QWidget
{
    Q_OBJECT
public:
    explicit TTaskPage(TTaskEditorState &state, QWidget *parent = nullptr) : QWidget(parent), m_state(state) {}

    // The page's controls, as described once (names, captions, hints, fields).
    virtual std::span<const vw::ui::TControlSpec> Controls() const = 0;

    virtual void Load(const TTask &task) = 0;
    virtual void Store(TTask &task) const = 0;
    // A new task: seeds from the last-used file (missing or empty keys take their defaults).
    virtual void Seed(const TLastUsedFile &lastUsed) = 0;
    virtual void WriteLastUsed(TLastUsedFile &lastUsed) const = 0;
    virtual void ApplyEnabling() {}

    // Files dropped on one of the page's lists (names as dropped). False when the list
    // takes no drops.
    virtual bool DropOnList(QWidget *list, const QStringList &names) { return false; }

protected:
    TTaskEditorState &m_state;
};
