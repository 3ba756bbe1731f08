#pragma once
#include <QListWidget>
#include <QStyledItemDelegate>

// The list drawing of the program's dialogs: the selected row on a light blue, the others on
// the window colour; with icons shown, the row's icon at 4 pixels from the corner and the text
// after it; the text on one line, centred vertically, in the window-text colour.
namespace vw::ui {

inline const QColor SelectedRowColour(215, 215, 255);

class TOwnerDrawDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    TOwnerDrawDelegate(int rowHeight, int iconSize, int textGap, QObject *parent = nullptr);

    void SetShowIcons(bool show) { m_showIcons = show; }
    bool ShowIcons() const { return m_showIcons; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Width of a row's text and icon, without the 50 pixels of room.
    int RowWidth(const QFontMetrics &metrics, const QString &text) const;

private:
    int m_rowHeight;
    int m_iconSize;
    int m_textGap;
    bool m_showIcons = true;
};

// A list drawn as above. Rows keep their icon in Qt::DecorationRole and may carry data of
// their owner in Qt::UserRole. After every change the caller calls UpdateScrollExtent():
// the horizontal range then spans the widest row plus 50 pixels.
class TOwnerDrawList : public QListWidget
{
    Q_OBJECT
public:
    TOwnerDrawList(int rowHeight, int iconSize, bool multiSelect, QWidget *parent = nullptr);

    TOwnerDrawDelegate *Delegate() const { return m_delegate; }
    void SetShowIcons(bool show);
    void UpdateScrollExtent();
    int ScrollExtent() const { return m_extent; }

    // The texts of all rows, in order.
    QStringList Texts() const;
    // Indexes of the selected rows, ascending.
    QList<int> SelectedRows() const;

private:
    TOwnerDrawDelegate *m_delegate;
    int m_extent = 0;
};

} // namespace vw::ui
