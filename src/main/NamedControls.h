#pragma once
#include <QAction>
#include <QIcon>
#include <QToolButton>

// Menu entries and tool buttons carry their form names as object names: the menus, tests and
// the window's settings find them by those.
namespace vw::main {

inline QAction *NamedAction(QObject *parent, const char *name, bool checkable = false)
{
    auto *a = new QAction(parent);
    a->setObjectName(QLatin1String(name));
    a->setCheckable(checkable);
    return a;
}

inline QToolButton *NamedButton(QWidget *parent, const char *name, const QIcon &icon)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setIcon(icon);
    b->setAutoRaise(true);
    return b;
}

} // namespace vw::main
