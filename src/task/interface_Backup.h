#pragma once
#include "ui/BackgroundWork.h"

#include <QDialog>

class QAction;
class QMenu;
class QPushButton;
class TBackup;
class TListViewW;

// Everything the history holds about one backup, as labelled rows; files and folders among them
// open through the desktop's handler. Changes nothing in the history. The caller keeps the record
// alive while the window is open.
class Tform_Backup : public QDialog
{
    Q_OBJECT
public:
    // Row images.
    enum { imgFile = 0, imgDir = 1, imgFtp = 2, imgLabel = 3, imgOpen = 4, imgOpenDir = 5 };

    explicit Tform_Backup(const TBackup &record, QWidget *parent = nullptr);
    ~Tform_Backup() override;

    TListViewW *lv_Backup;
    QMenu *pop_Backup;
    QAction *m_Open, *m_Open_Directory;
    QPushButton *b_Restore;

    // Open the selected row's item, or its folder (files and folders only).
    void m_OpenClick();
    void m_Open_DirectoryClick();
    // Whether the selected row can be opened (a file or folder row is selected).
    bool CanOpenSelected() const;

signals:
    // The desktop handler was asked to open the target; result as the shell gives it (above 32 is
    // success). Sent on the window thread once the handler answered.
    void Opened(const QString &target, int result);
    // "Restore...": the opener starts the restore of this backup.
    void RestoreRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void BuildRows();
    void AddRow(const QString &label, const QString &value, int image);
    void AddLocations(const QString &label, const QString &commaText);
    void OpenWithShell(const QString &target);
    void StorePositions();

    const TBackup &m_record;
    bool m_firstShow = true;
    bool m_stored = false;
    // The desktop's handler; its answer comes back only while the window is open.
    vw::ui::TBackgroundWork m_work{this, vw::ui::TBackgroundWork::TOnClose::Leave};
};
