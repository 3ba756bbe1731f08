#pragma once
#include "model/FTPAddress.h"
#include "task/TaskPage.h"
#include "ui/BackgroundWork.h"

#include <QMetaType>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QListWidgetItem;

namespace vw::ui {
class TOwnerDrawList;
}

// What an entry of the source and destination lists holds beside its row text.
struct TSDData
{
    int Kind = 3;        // 0 file, 1 folder, 2 FTP address, 3 other
    QString Stored;      // what the task keeps: a path, or the FTP address string
    QString Display;     // what the row shows (an FTP address without its password)
    TFTPAddress Ftp;     // filled from Stored for kind 2

    TSDData() = default;
    TSDData(int kind, const QString &text);

    QString LocationItem() const;
};
Q_DECLARE_METATYPE(TSDData)

// Page 1 of the task editor: the sources and destinations of the task.
class TFilesPage : public TTaskPage
{
    Q_OBJECT
public:
    enum TListTarget { ltSources, ltDestinations };

    explicit TFilesPage(TTaskEditorState &state, QWidget *parent = nullptr);

    static std::span<const vw::ui::TControlSpec> Table();
    std::span<const vw::ui::TControlSpec> Controls() const override { return Table(); }

    void Load(const TTask &task) override;
    void Store(TTask &task) const override;
    // Seeds the destinations; the sources of a new task come from its opener (SetSources).
    void Seed(const TLastUsedFile &lastUsed) override;
    void WriteLastUsed(TLastUsedFile &lastUsed) const override;
    void ApplyEnabling() override;
    bool DropOnList(QWidget *list, const QStringList &names) override;

    // A task copies from somewhere to somewhere, unless it is a dummy.
    std::optional<vw::ui::TValidationFailure> ValidateLists(bool dummy) const;

    // Fills a list from a comma text of location items.
    void SetSources(const QString &commaText);
    void SetDestinations(const QString &commaText);
    // The comma text of a list's location items, in list order.
    QString Sources() const;
    QString Destinations() const;

    vw::ui::TOwnerDrawList *List(TListTarget target) const;
    static TSDData DataOf(const QListWidgetItem *item);
    // The last folder of the destination list, or an empty text.
    QString LastDestinationFolder() const;
    void AppendEntry(TListTarget target, int kind, const QString &text);

    // The list that the add and order menus serve.
    TListTarget ListTarget() const { return m_target; }
    void SetListTarget(TListTarget target);

    // The add menu's entries, on the list target.
    void AddFile();
    void AddDirectory();
    void AddFtp();
    void AddManually();
    // Edit, delete and order buttons.
    void EditEntries(TListTarget target);
    void DeleteEntries(TListTarget target);
    void OrderByType(TListTarget target);
    void OrderAlphabetically(TListTarget target);
    // The "Drag'n'drop" link: opens the file manager from a worker (it may block).
    void OpenFileManager();

    QLabel *l_Source;
    QLabel *l_Explorer;
    vw::ui::TOwnerDrawList *lb_Source;
    QPushButton *b_SourceAdd;
    QPushButton *b_SourceEdit;
    QPushButton *b_SourceDelete;
    QPushButton *b_SourceOrder;
    QLabel *l_Destination;
    vw::ui::TOwnerDrawList *lb_Destination;
    QPushButton *b_DestinationAdd;
    QPushButton *b_DestinationEdit;
    QPushButton *b_DestinationDelete;
    QPushButton *b_DestinationOrder;
    QMenu *pop_SourceDestination;
    QAction *m_SDFile;
    QAction *m_SDDirectory;
    QAction *m_SDFTP;
    QAction *m_SDManually;
    QMenu *pop_Order;
    QAction *m_ByType;
    QAction *m_Alpha;

private:
    void FillList(TListTarget target, const QString &commaText);
    QString CommaTextOf(TListTarget target) const;
    void SetEntry(QListWidgetItem *item, const TSDData &data);
    void Refill(TListTarget target, const QList<TSDData> &entries);
    void OpenAddMenu(TListTarget target);
    void OpenOrderMenu(TListTarget target);
    void ListChanged(TListTarget target);

    TListTarget m_target = ltSources;
    // The file manager's start; its error comes back only while the page is there.
    vw::ui::TBackgroundWork m_work{this, vw::ui::TBackgroundWork::TOnClose::Leave};
};
