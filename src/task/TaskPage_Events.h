#pragma once
#include "task/TaskPage.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;
namespace vw::ui {
class TOwnerDrawList;
}

// The Events page: what the engine does before and after the backup.
class TEventsPage : public TTaskPage
{
    Q_OBJECT
public:
    explicit TEventsPage(TTaskEditorState &state, QWidget *parent = nullptr);

    static std::span<const vw::ui::TControlSpec> Table();
    std::span<const vw::ui::TControlSpec> Controls() const override { return Table(); }

    void Load(const TTask &task) override;
    void Store(TTask &task) const override;
    void Seed(const TLastUsedFile &lastUsed) override;
    void WriteLastUsed(TLastUsedFile &lastUsed) const override;
    void ApplyEnabling() override;

    // The event menu made ready for lb_BeforeBackup or lb_AfterBackup: restarting and shutting
    // down only after the backup, synchronizing never. Its entries then add to that list.
    QMenu *PrepareEventsMenu(vw::ui::TOwnerDrawList *target);
    // The move menu made ready for an event list, its entries enabled as the selection allows.
    QMenu *PrepareMoveMenu(vw::ui::TOwnerDrawList *target);
    void EditEntries(vw::ui::TOwnerDrawList *list);
    void DeleteEntries(vw::ui::TOwnerDrawList *list);

    QLabel *l_Before;
    vw::ui::TOwnerDrawList *lb_BeforeBackup;
    QPushButton *b_BeforeAdd;
    QPushButton *b_BeforeEdit;
    QPushButton *b_BeforeDelete;
    QLabel *l_AfterBackup;
    vw::ui::TOwnerDrawList *lb_AfterBackup;
    QPushButton *b_AfterAdd;
    QPushButton *b_AfterEdit;
    QPushButton *b_AfterDelete;
    QMenu *pop_Events;
    QAction *m_Pause;
    QAction *m_Execute;
    QAction *m_ExecuteAndWait;
    QAction *m_CloseProgram;
    QAction *m_StartService;
    QAction *m_StopService;
    QAction *m_Restart;
    QAction *m_Shutdown;
    QAction *m_Synchronize;
    QMenu *pop_MoveEvents;
    QAction *m_Up;
    QAction *m_Down;

private slots:
    void m_PauseClick();
    void m_ExecuteClick();
    void m_CloseProgramClick();
    void m_ServiceClick();
    void m_ShutdownClick();
    void m_SynchronizeClick();
    void m_UpClick();
    void m_DownClick();

private:
    void AddEvent(const QString &keyword, const QString &first, const QString &second);
    void ShowEventsMenu(vw::ui::TOwnerDrawList *target, QPushButton *button);

    vw::ui::TOwnerDrawList *m_addTarget = nullptr;
    vw::ui::TOwnerDrawList *m_moveTarget = nullptr;
};
