/*
 * Paints the rows of a list widget by hand and measures them with the same sums, so that the
 * horizontal scroll range fits what is drawn. The list owns one delegate, which holds the row
 * height, icon size, gap and icon switch; the list passes the switch on and asks for row widths.
 * Text, font and icon switch feed both painting and measuring, so UpdateScrollExtent() has to run
 * after one of them changes.
 */
#include "ui/OwnerDrawList.h"

#include <QPainter>
#include <QScrollBar>

namespace vw::ui {

TOwnerDrawDelegate::TOwnerDrawDelegate(int rowHeight, int iconSize, int textGap, QObject *parent)
    : QStyledItemDelegate(parent), m_rowHeight(rowHeight), m_iconSize(iconSize), m_textGap(textGap)
{
}

void TOwnerDrawDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    painter->fillRect(option.rect, selected ? SelectedRowColour : option.palette.color(QPalette::Base));
    int x = option.rect.left() + 4;
    if (m_showIcons) {
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        if (!icon.isNull())
            icon.paint(painter, QRect(x, option.rect.top() + 4, m_iconSize, m_iconSize));
        // The step is taken for a row without an icon too, so the texts line up. With an icon size
        // of 24 and a gap of 8 the text starts 4 + 24 + 8 = 36 pixels from the left edge.
        x += m_iconSize + m_textGap;
    }
    painter->setPen(option.palette.color(QPalette::Text));
    painter->setFont(option.font);
    const QRect textRect(x, option.rect.top(), option.rect.right() - x, option.rect.height());
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      index.data(Qt::DisplayRole).toString());
    painter->restore();
}

QSize TOwnerDrawDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // A large font outgrows the set row height: with a height of 24 and a font 30 pixels high the
    // row becomes 34.
    const int height = std::max(m_rowHeight, option.fontMetrics.height() + 4);
    return QSize(RowWidth(option.fontMetrics, index.data(Qt::DisplayRole).toString()) + 50, height);
}

int TOwnerDrawDelegate::RowWidth(const QFontMetrics &metrics, const QString &text) const
{
    // Has to repeat the horizontal steps of paint(); if one changes alone, the scroll range no
    // longer fits the text.
    return 4 + (m_showIcons ? m_iconSize + m_textGap : 0) + metrics.horizontalAdvance(text);
}

TOwnerDrawList::TOwnerDrawList(int rowHeight, int iconSize, bool multiSelect, QWidget *parent)
    : QListWidget(parent), m_delegate(new TOwnerDrawDelegate(rowHeight, iconSize, 8, this))
{
    setItemDelegate(m_delegate);
    setSelectionMode(multiSelect ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setIconSize(QSize(iconSize, iconSize));
}

void TOwnerDrawList::SetShowIcons(bool show)
{
    m_delegate->SetShowIcons(show);
    UpdateScrollExtent();
    viewport()->update();
}

void TOwnerDrawList::UpdateScrollExtent()
{
    int widest = 0;
    const QFontMetrics metrics(font());
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, m_delegate->RowWidth(metrics, item(i)->text()));
    // An empty list ends with an extent of 50.
    m_extent = widest + 50;
    // The view takes its horizontal range from the rows' size hints, which include the room.
    doItemsLayout();
}

QStringList TOwnerDrawList::Texts() const
{
    QStringList texts;
    for (int i = 0; i < count(); ++i)
        texts << item(i)->text();
    return texts;
}

QList<int> TOwnerDrawList::SelectedRows() const
{
    QList<int> rows;
    for (int i = 0; i < count(); ++i)
        if (item(i)->isSelected())
            rows << i;
    return rows;
}

} // namespace vw::ui
