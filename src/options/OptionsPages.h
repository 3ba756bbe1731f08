#pragma once
#include "ui/ControlTable.h"
#include "ui/PagedDialog.h"

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QWidget>
#include <span>

class QBoxLayout;
class TSettings;
class TUISettings;

namespace vw::options {

// A field of the settings edited by a control, as the table's Field names it:
// "E|key" (engine settings), "U|key" (interface settings), with "|fallback" for a numeric
// edit. Controls whose value lives elsewhere (run entries, files, the font panels) have none.
struct TOptionsField
{
    bool Engine = true;
    QString Key;
    int Fallback = 0;
    bool Valid = false;
};
TOptionsField ParseOptionsField(const char *field);

// Values of the two settings objects by their file keys.
QVariant EngineValue(const TSettings &settings, const QString &key);
void SetEngineValue(TSettings &settings, const QString &key, const QVariant &value);
QVariant InterfaceValue(const TUISettings &ui, const QString &key);
void SetInterfaceValue(TUISettings &ui, const QString &key, const QVariant &value);

// A colour swatch: a black frame filled with the colour, its caption centred on it.
class TColorSwatch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit TColorSwatch(QWidget *parent = nullptr);
    void SetColor(const QColor &color);
    QColor Color() const { return m_color; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color = Qt::white;
};

std::span<const vw::ui::TControlSpec> OptionsPageTable(int page);

// One page of the options dialog, built from its table: every control is created with its
// objectName and laid out in table order (a label with the edit, list or picker after it; a
// list with the buttons after it; a group with the controls after it up to the next group).
// Load and Store move the controls that name a field to and from the settings objects; the
// dialog handles the others.
class TOptionsPage : public QWidget
{
    Q_OBJECT
public:
    TOptionsPage(std::span<const vw::ui::TControlSpec> table, QWidget *parent = nullptr);
    // The page at that index of the dialog, built from its table.
    explicit TOptionsPage(int index, QWidget *parent = nullptr);

    // The page's index in the dialog (-1 for a page built from another table).
    int Index() const { return m_index; }

    std::span<const vw::ui::TControlSpec> Controls() const { return m_table; }

    void Load(const TSettings &settings, const TUISettings &ui);
    void Store(TSettings &settings, TUISettings &ui) const;

    template <class W>
    W *Get(const char *name) const
    {
        return findChild<W *>(QString::fromLatin1(name));
    }

    // The controls in table order.
    const QList<QWidget *> &Widgets() const { return m_widgets; }

protected:
    // The control the table names, as the class it was created as; a name missing from the
    // table or a wrong class is a fault of the page class.
    template <class W>
    void Bind(W *&slot, const char *name) const
    {
        slot = qobject_cast<W *>(WidgetOf(name));
        Q_ASSERT_X(slot, "TOptionsPage::Bind", name);
    }

private:
    QWidget *Create(const vw::ui::TControlSpec &control);
    QWidget *WidgetOf(const char *name) const;
    std::span<const vw::ui::TControlSpec> m_table;
    QList<QWidget *> m_widgets;
    int m_index = -1;
};

// The tables of the ten pages, in page order.
std::span<const vw::ui::TControlSpec> OptionsPageTable(int page);
inline constexpr int OptionsPageCount = 10;

} // namespace vw::options
