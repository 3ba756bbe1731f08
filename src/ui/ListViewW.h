#pragma once
#include <QMap>
#include <QIcon>
#include <QList>
#include <QStackedWidget>
#include <QStandardItemModel>

class QAbstractItemView;
class QIdentityProxyModel;
class QItemSelectionModel;
class QListView;
class QTreeView;

// A list view with the four classic styles (icons, small icons, list, report) over one model
// and one selection. Rows carry an image index (ImageRole of column 0) into the view's image
// list. The rows are the view's own (AddRow and friends) unless another model is shown:
//
//     lv_List->SetSourceModel(m_taskModel);   // its ImageRole gives each row's image
class TListViewW : public QStackedWidget
{
    Q_OBJECT
public:
    enum ViewStyle { vsIcon = 0, vsSmallIcon = 1, vsList = 2, vsReport = 3 };
    static constexpr int ImageRole = Qt::UserRole + 1;

    TListViewW(int columns, QWidget *parent = nullptr);

    // Shows the rows of another model; null goes back to the view's own rows. The row
    // operations below that change rows work on the view's own rows only.
    void SetSourceModel(QAbstractItemModel *model);
    QAbstractItemModel *SourceModel() const;

    void SetColumnCaptions(const QStringList &captions);
    void SetImages(const QList<QIcon> &small, const QList<QIcon> &large);
    void SetShowImages(bool show);
    void SetGridLines(bool on);
    bool GridLines() const { return m_grid; }

    void SetViewStyle(int style);
    int ViewStyle() const { return m_style; }
    void SetDragRows(bool on);
    bool DragRows() const { return m_drag; }
    void SetReportOnly(bool on);

    int ColumnWidth(int column) const;
    void SetColumnWidth(int column, int width);
    // The last column takes the width the others leave free.
    void SetFillLastColumn(bool on);
    // Widens a column that cuts the texts of the rows on view, as far as the free width allows.
    void WidenColumnToContents(int column);

    // Rows.
    void Clear();
    int RowCount() const;
    int AddRow(const QStringList &texts, int image);
    void InsertRow(int row, const QStringList &texts, int image);
    void RemoveRow(int row);
    QString Text(int row, int column) const;
    void SetText(int row, int column, const QString &text);
    int RowImage(int row) const;
    void SetRowImage(int row, int image);

    // Selection: rows top-down; the focused row.
    QList<int> SelectedRows() const;
    int SelectedCount() const { return int(SelectedRows().size()); }
    void SelectRow(int row, bool select = true);
    void ClearSelection();
    void SetCurrentRow(int row);
    int CurrentRow() const;

    // Sorting by a comparison of rows (stable); reorders the model.
    void SortRows(const std::function<int(int, int)> &compare);

    // The view's own rows (not shown while another model is).
    QStandardItemModel *Model() const { return m_model; }
    // What the views show: the rows with their images.
    QAbstractItemModel *ShownModel() const;
    QItemSelectionModel *SelectionModel() const;
    QTreeView *ReportView() const { return m_report; }
    QListView *IconView() const { return m_icons; }
    QAbstractItemView *ActiveView() const;

signals:
    void ColumnClicked(int column);
    void RowDropped(int targetRow);
    void RowActivated(int row);      // double-click or Enter
    void SelectionClicked();         // a click, or the release of an arrow key, Home or End
    void DeletePressed();
    void ContextMenuAt(const QPoint &globalPos);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refreshImages();
    void setupView(QAbstractItemView *view);

    QStandardItemModel *m_model;
    class TImageProxy;
    TImageProxy *m_proxy;
    QTreeView *m_report;
    QListView *m_icons;
    QList<QIcon> m_small;
    QList<QIcon> m_large;
    bool m_showImages = true;
    bool m_grid = false;
    bool m_drag = false;
    bool m_reportOnly = false;
    int m_style = vsReport;
    bool m_everShown = false;
    QMap<int, int> m_pendingWidths;
};
