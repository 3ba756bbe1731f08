/*
 * Keeps the translator and settings that windows share, and applies font and hint choices to a
 * window. The pointers are borrowed and never deleted here. Hints are blocked by one
 * application-wide filter that reads a mark ApplySettings leaves on the window.
 */
#include "ui/FormEnvironment.h"

#include "model/UISettings.h"
#include "model/bmTranslator.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace {

TTranslator *g_Translator = nullptr;
TUISettings *g_UISettings = nullptr;

const char HintsOffProperty[] = "vwHintsOff";

// Swallows the tool tips of windows whose hints are switched off.
class THintFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ToolTip && watched->isWidgetType()) {
            // The mark is read from the top-level window, so it covers all child widgets but has
            // no effect when set on a child.
            const QWidget *w = static_cast<QWidget *>(watched)->window();
            if (w && w->property(HintsOffProperty).toBool())
                return true;
        }
        return false;
    }
};

} // namespace

namespace Forms {

void SetEnvironment(TTranslator *translator, TUISettings *uiSettings)
{
    g_Translator = translator;
    g_UISettings = uiSettings;
}

TTranslator &Texts()
{
    if (g_Translator)
        return *g_Translator;
    static TTranslator empty{QString(), QString()};
    return empty;
}

TUISettings *UISettings()
{
    return g_UISettings;
}

void ApplySettings(QWidget *form)
{
    // Without settings the form keeps its look. An empty font name or a size of 0 keeps that part
    // of the current font.
    if (!form || !g_UISettings)
        return;
    QFont font = form->font();
    if (!g_UISettings->FontName.isEmpty())
        font.setFamily(g_UISettings->FontName);
    if (g_UISettings->FontSize > 0)
        font.setPointSize(g_UISettings->FontSize);
    form->setFont(font);

    // The setting is copied, so a later change needs another call for each open window.
    form->setProperty(HintsOffProperty, !g_UISettings->ShowHints);
    static THintFilter *filter = nullptr;
    if (!filter && qApp) {
        filter = new THintFilter(qApp);
        qApp->installEventFilter(filter);
    }
}

} // namespace Forms
