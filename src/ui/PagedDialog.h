#pragma once
#include <functional>
#include <QDialog>
#include <QIcon>
#include <optional>

class QHBoxLayout;
class QPushButton;
class QStackedWidget;

namespace vw::ui {

class TOwnerDrawList;

// Where validation stopped: the message to show, the page to show and the control to focus
// (whose text is then selected); Focus may be null.
struct TValidationFailure
{
    QString Message;
    int Page = 0;
    QWidget *Focus = nullptr;
};

// A dialog with a page list on the left (lb_Menu, owner drawn), a page control with hidden
// tabs on the right, and OK / Cancel at the bottom. A subclass adds its pages, implements
// Validate() and Store(), and may add buttons to ButtonRow() between OK and Cancel.
//
//     Tform_Task::Tform_Task(QWidget *parent) : TPagedDialog("pc_Task", 24, 24, parent)
//     {
//         AddPage(new TGeneralPage, "tab_General", texts.InterfaceText(78), images[0]);
//         ...
//     }
//     std::optional<TValidationFailure> Tform_Task::Validate() { ... first failure ... }
//
// OK: Validate(); at the first failure an information box shows its message, the page is
// selected, the control focused and the dialog stays open. Otherwise Store(), the OK marker
// (Tag) becomes 8080 and the dialog closes. Cancel, Escape and the close box set it to -1.
class TPagedDialog : public QDialog
{
    Q_OBJECT
public:
    TPagedDialog(const char *pageControlName, int rowHeight, int iconSize, QWidget *parent = nullptr);

    TOwnerDrawList *lb_Menu;
    QStackedWidget *PageControl() const { return m_pages; }
    QPushButton *b_OK;
    QPushButton *b_Cancel;

    int Tag; // the OK marker: 8080 after OK, else -1

    // Adds a page (its objectName set to name) with its row in the page list.
    int AddPage(QWidget *page, const char *name, const QString &title, const QIcon &icon = {});
    void SetPageTitle(int index, const QString &title);
    // Shows the page and selects its row.
    void ShowPage(int index);
    int CurrentPage() const;

    // Whether the page list (and the dialog's other lists) show icons.
    void SetShowIcons(bool show);
    bool ShowIcons() const { return m_showIcons; }

    // The row of buttons at the bottom: OK first, Cancel last.
    QHBoxLayout *ButtonRow() const { return m_buttons; }

    // Shows a failure as OK does; for buttons other than OK that validate (Test).
    void ShowFailure(const TValidationFailure &failure);
    // Validates; true when everything passes, else the failure is shown.
    bool ValidateAndShow();

public slots:
    void reject() override;

protected:
    virtual std::optional<TValidationFailure> Validate() = 0;
    virtual void Store() = 0;
    // Stores and then calls done, which closes the dialog with the OK marker; a dialog whose
    // store must wait for a worker overrides it and calls done later (or never, to stay open).
    virtual void StoreThen(const std::function<void()> &done);
    // Runs once, before the dialog is first shown.
    virtual void FirstShow() {}
    // The caption of information boxes (the product title).
    virtual QString BoxCaption() const;

    void showEvent(QShowEvent *event) override;

private slots:
    void b_OKClick();
    void b_CancelClick();
    void lb_MenuClick();

private:
    void FitMenuWidth();

    QStackedWidget *m_pages;
    QHBoxLayout *m_buttons;
    bool m_showIcons = true;
    bool m_firstShow = true;
};

} // namespace vw::ui
