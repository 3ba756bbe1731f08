/*
 * Turns a numbered choice into a key combination, grabs it on the application's X connection and
 * emits Activated when it is pressed. Register drops the former grab, looks the index up with
 * KeyOf and installs the native event filter, through which presses then arrive. Both the grab and
 * its release fetch the connection afresh.
 */
#include "main/HotKey.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace vw::main {

namespace {

// The X connection of the application, null without an X display.
void *Connection()
{
#ifdef VW_HAVE_XCB
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? static_cast<void *>(x11->connection()) : nullptr;
#else
    return nullptr;
#endif
}

} // namespace

THotKey::THotKey(const QString &atomName, QObject *parent) : QObject(parent), m_atomName(atomName) {}

THotKey::~THotKey()
{
    // Releases the grab while the members still exist, then leaves the application's filter list,
    // if there still is an application.
    Unregister();
    if (m_filterInstalled && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

// The letters are lower-case character codes, which X uses as key symbols for Latin-1: index 4
// gives Control and Alt with 0x62.
void THotKey::KeyOf(int index, quint16 &modifiers, quint32 &keysym)
{
    using namespace vw::platform::keymod;
    switch (index) {
    case 1: modifiers = Super; keysym = 0x63; break;                 // c
    case 2: modifiers = Super; keysym = 0x7a; break;                 // z
    case 3: modifiers = Control | Alt; keysym = 0x63; break;
    case 4: modifiers = Control | Alt; keysym = 0x62; break;         // b
    case 5: modifiers = Control | Shift; keysym = 0x63; break;
    case 6: modifiers = Control | Shift; keysym = 0xffc9; break;     // F12
    default: modifiers = 0; keysym = 0; break;
    }
}

bool THotKey::Register(int index)
{
    Unregister();
    // Stored before the grab is tried, so Index() tells the requested choice even after a false
    // return; Grabbed() tells whether it holds.
    m_index = index;
    quint16 mods = 0;
    quint32 keysym = 0;
    KeyOf(index, mods, keysym);
    if (keysym == 0 || !m_grab.Grab(Connection(), mods, keysym))
        return false;
    // The filter goes in once, after the first successful grab, and stays through later changes of
    // key.
    if (!m_filterInstalled) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_filterInstalled = true;
    }
    return true;
}

void THotKey::Unregister()
{
    if (m_grab.Grabbed())
        m_grab.Release(Connection());
    m_index = 0;
}

bool THotKey::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result)
{
    Q_UNUSED(result);
    if (!m_grab.IsPress(eventType, message))
        return false;
    emit Activated();
    return true;
}

} // namespace vw::main
