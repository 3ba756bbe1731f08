#pragma once
#include <array>

#include <QIcon>
#include <QList>
#include <QWidget>

class IMainHost;
class QAction;
class QMenu;
class THistoryModel;
class TListViewW;

// The History page ("tab_History"): the backups of the task selected in the task list, the
// History menu and the page's pop-up, and their commands (properties, park, restore, delete).
// The page's view and model are made when it is first shown or asked for, the menu's entries
// and the pop-up when they first open: until then the page only remembers what to show.
class THistoryPage : public QWidget
{
    Q_OBJECT
public:
    THistoryPage(IMainHost &host, const QList<QIcon> &images, QWidget *parent = nullptr);

    // The list view ("lv_History"), made on first use.
    TListViewW *View();
    bool Built() const { return m_view != nullptr; }
    // The History menu ("m_History") for the window's menu bar; its entries are made when it opens.
    QMenu *Menu() const { return m_History; }
    // The page's pop-up ("pop_History"), made when first asked for.
    QMenu *Popup();
    // The menu's entries (null until the menu first opened).
    void CreateMenuEntries();

    // Shows the history of the selected task (a summary row when not exactly one is selected).
    // A page not built yet fills itself when it is.
    void Fill();
    void TranslateCaptions();
    void SetGridLines(bool on);
    void SetShowImages(bool show);
    // Widths of the three columns (the stored ones while the page was never built).
    void SetColumnWidth(int column, int width);
    int ColumnWidth(int column) const;

    // Commands.
    void m_History_PropertiesClick();
    void m_History_ParkClick();
    void m_History_DeleteClick();
    // Starts the decompressor's restore window for the selected backup.
    void m_History_RestoreClick();
    void StartRestore(const QString &taskID, const QString &backupID);

    QAction *m_History_Properties = nullptr, *m_History_Park = nullptr, *m_History_Delete = nullptr,
            *m_History_Restore = nullptr;
    QMenu *pop_History = nullptr;
    QAction *m_Pop_HProperties = nullptr, *m_Pop_HPark = nullptr, *m_Pop_HDelete = nullptr, *m_Pop_HRestore = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void AddCommands(QMenu *menu, const std::array<const char *, 4> &names, const std::array<QAction **, 4> &actions);
    void UpdateMenu();
    // The backup IDs of the selected rows, top to bottom.
    QStringList SelectedBackupIDs();
    bool CommandAllowed();
    void FillNow();

    IMainHost &m_host;
    QList<QIcon> m_images;
    QMenu *m_History;
    TListViewW *m_view = nullptr;
    THistoryModel *m_model = nullptr;
    bool m_fillPending = true;
    bool m_grid = false;
    bool m_showImages = true;
    QList<int> m_widths{-1, -1, -1};
    QStringList m_captions;
};
