#pragma once
#include "task/TaskPage.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;
namespace vw::ui {
class TOwnerDrawList;
}

// The Filters page: the include and exclude masks of the task.
class TFiltersPage : public TTaskPage
{
    Q_OBJECT
public:
    explicit TFiltersPage(TTaskEditorState &state, QWidget *parent = nullptr);

    static std::span<const vw::ui::TControlSpec> Table();
    std::span<const vw::ui::TControlSpec> Controls() const override { return Table(); }

    void Load(const TTask &task) override;
    void Store(TTask &task) const override;
    void Seed(const TLastUsedFile &lastUsed) override;
    void WriteLastUsed(TLastUsedFile &lastUsed) const override;
    void ApplyEnabling() override;
    bool DropOnList(QWidget *list, const QStringList &names) override;

    // The add menu made ready for lb_Include or lb_Exclude: its entries then add to that list.
    QMenu *PrepareAddMenu(vw::ui::TOwnerDrawList *target);
    void EditEntries(vw::ui::TOwnerDrawList *list);
    void DeleteEntries(vw::ui::TOwnerDrawList *list);

    // The row image of a mask: file, folder of the mask, or other.
    static int EntryImage(const QString &entry);

    QLabel *l_Include;
    vw::ui::TOwnerDrawList *lb_Include;
    QPushButton *b_IncludeAdd;
    QPushButton *b_IncludeEdit;
    QPushButton *b_IncludeDelete;
    QLabel *l_Exclude;
    vw::ui::TOwnerDrawList *lb_Exclude;
    QPushButton *b_ExcludeAdd;
    QPushButton *b_ExcludeEdit;
    QPushButton *b_ExcludeDelete;
    QMenu *pop_ExcludeIncludeAdd;
    QAction *m_ExcludeFile;
    QAction *m_ExcludeDir;
    QAction *m_ExcludeMask;

private slots:
    void m_ExcludeFileClick();
    void m_ExcludeDirClick();
    void m_ExcludeMaskClick();

private:
    QIcon RowIcon(const QString &entry) const;
    void Append(vw::ui::TOwnerDrawList *list, const QString &entry);
    void ShowAddMenu(vw::ui::TOwnerDrawList *target, QPushButton *button);

    vw::ui::TOwnerDrawList *m_addTarget = nullptr;
};
