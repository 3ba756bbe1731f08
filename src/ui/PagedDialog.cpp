/*
 * Builds a dialog whose list of titles on the left chooses which page of a stack is shown, with OK
 * and Cancel below. Row n of the list belongs to page n of the stack, and AddPage() grows both
 * together to keep it so. OK runs Validate(); a failure is shown on its own page and the dialog
 * stays open, otherwise Store() runs and the dialog is accepted. Tag tells the caller how it ended
 * and holds Forms::OkMarker only after a successful OK.
 */
#include "ui/PagedDialog.h"

#include "model/bmConstants.h"
#include "model/bmTranslator.h"
#include "ui/FormEnvironment.h"
#include "ui/KesDialogsW.h"
#include "ui/OwnerDrawList.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QAbstractSpinBox>

namespace vw::ui {

TPagedDialog::TPagedDialog(const char *pageControlName, int rowHeight, int iconSize, QWidget *parent)
    : QDialog(parent), lb_Menu(new TOwnerDrawList(rowHeight, iconSize, false, this)),
      b_OK(new QPushButton(this)), b_Cancel(new QPushButton(this)), Tag(Forms::NoMarker),
      m_pages(new QStackedWidget(this)), m_buttons(new QHBoxLayout)
{
    lb_Menu->setObjectName(QStringLiteral("lb_Menu"));
    m_pages->setObjectName(QString::fromLatin1(pageControlName));
    b_OK->setObjectName(QStringLiteral("b_OK"));
    b_Cancel->setObjectName(QStringLiteral("b_Cancel"));
    b_OK->setDefault(true);
    b_OK->setAutoDefault(true);
    b_Cancel->setAutoDefault(false);
    b_OK->setText(Forms::Texts().InterfaceText(QStringLiteral("B_OK")));
    b_Cancel->setText(Forms::Texts().InterfaceText(QStringLiteral("B_CANCEL")));
    lb_Menu->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // The page list is as wide as its widest entry: it never scrolls sideways.
    lb_Menu->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto *body = new QHBoxLayout;
    body->addWidget(lb_Menu, 0);
    body->addWidget(m_pages, 1);
    m_buttons->addStretch(1);
    m_buttons->addWidget(b_OK);
    m_buttons->addWidget(b_Cancel);
    auto *outer = new QVBoxLayout(this);
    outer->addLayout(body, 1);
    outer->addLayout(m_buttons);

    connect(b_OK, &QPushButton::clicked, this, &TPagedDialog::b_OKClick);
    connect(b_Cancel, &QPushButton::clicked, this, &TPagedDialog::b_CancelClick);
    connect(lb_Menu, &QListWidget::itemClicked, this, &TPagedDialog::lb_MenuClick);
    // Follows the keyboard and ShowPage() as well as the mouse; the row is -1 when the list has no
    // current row.
    connect(lb_Menu, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row < m_pages->count())
            m_pages->setCurrentIndex(row);
    });
    // Comes last because the list, the stack and the buttons must exist to receive the font and
    // hint settings.
    Forms::ApplySettings(this);
}

int TPagedDialog::AddPage(QWidget *page, const char *name, const QString &title, const QIcon &icon)
{
    page->setObjectName(QString::fromLatin1(name));
    const int index = m_pages->addWidget(page);
    // The item adds itself to the list, which then owns it. ShowPage(0) below needs this row to
    // exist.
    auto *row = new QListWidgetItem(icon, title, lb_Menu);
    Q_UNUSED(row);
    FitMenuWidth();
    if (index == 0)
        ShowPage(0);
    return index;
}

void TPagedDialog::SetPageTitle(int index, const QString &title)
{
    if (QListWidgetItem *row = lb_Menu->item(index))
        row->setText(title);
    FitMenuWidth();
}

void TPagedDialog::FitMenuWidth()
{
    // The list is as wide as its widest entry and never scrolls sideways; the room of the
    // scroll range is left out so that the pages keep their width.
    lb_Menu->UpdateScrollExtent();
    // An extent of 180 gives 180 - 50 + 12 = 142 pixels plus the frame on both sides; extents up
    // to 138 give the minimum of 100.
    lb_Menu->setFixedWidth(std::max(lb_Menu->ScrollExtent() - 50 + 12, 100) + 2 * lb_Menu->frameWidth());
    lb_Menu->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void TPagedDialog::ShowPage(int index)
{
    if (index < 0 || index >= m_pages->count())
        return;
    m_pages->setCurrentIndex(index);
    lb_Menu->setCurrentRow(index);
}

int TPagedDialog::CurrentPage() const
{
    return m_pages->currentIndex();
}

void TPagedDialog::SetShowIcons(bool show)
{
    m_showIcons = show;
    lb_Menu->SetShowIcons(show);
    FitMenuWidth();
}

QString TPagedDialog::BoxCaption() const
{
    return QString::fromUtf16(bm::ProductTitle);
}

void TPagedDialog::ShowFailure(const TValidationFailure &failure)
{
    // A failure without a message keeps the dialog open without a box.
    if (!failure.Message.isEmpty())
        InfoBoxW(this, failure.Message, BoxCaption());
    // The page must be in front before the focus is set, since a field on a hidden page cannot
    // take it.
    ShowPage(failure.Page);
    if (QWidget *w = failure.Focus) {
        w->setFocus(Qt::OtherFocusReason);
        if (auto *edit = qobject_cast<QLineEdit *>(w))
            edit->selectAll();
        else if (auto *spin = qobject_cast<QAbstractSpinBox *>(w))
            spin->selectAll();
    }
}

bool TPagedDialog::ValidateAndShow()
{
    if (const std::optional<TValidationFailure> failure = Validate()) {
        ShowFailure(*failure);
        return false;
    }
    return true;
}

void TPagedDialog::b_OKClick()
{
    if (!ValidateAndShow())
        return;
    // Tag is set before accept(), whose signals may lead to code that reads it.
    StoreThen([this] {
        Tag = Forms::OkMarker;
        accept();
    });
}

void TPagedDialog::StoreThen(const std::function<void()> &done)
{
    Store();
    done();
}

void TPagedDialog::b_CancelClick()
{
    reject();
}

// Cancel, Escape and the window's close button all end here, so each of them leaves NoMarker.
void TPagedDialog::reject()
{
    Tag = Forms::NoMarker;
    QDialog::reject();
}

void TPagedDialog::lb_MenuClick()
{
    // A click that leaves no row selected changes nothing.
    const int row = lb_Menu->currentRow();
    // The test for a negative row also keeps item() from returning null here.
    if (row >= 0 && lb_Menu->item(row)->isSelected())
        m_pages->setCurrentIndex(row);
}

void TPagedDialog::showEvent(QShowEvent *event)
{
    if (m_firstShow) {
        // Cleared before the call, so that a show event raised inside FirstShow() cannot run it
        // twice.
        m_firstShow = false;
        FirstShow();
    }
    QDialog::showEvent(event);
}

} // namespace vw::ui
