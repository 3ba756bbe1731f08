/*
 * Grabs one key combination on the X root window, so that it is noticed whichever window has the
 * focus, and emits a signal when it is pressed. Register() looks up the modifiers and key symbol
 * of a choice, translates the symbol to a keycode of the current keyboard and grabs it. The native
 * event filter then compares key presses with the stored keycode and modifiers. A keycode of 0
 * means that nothing is grabbed. Without XCB support in the build, registering fails and the
 * filter passes everything on.
 */
#include "main/HotKey.h"

#include <QCoreApplication>
#include <QGuiApplication>

#ifdef VW_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace vw::main {

namespace {

// These are the modifier bits of the X protocol, used both in the grab requests and in the state
// of key events.
constexpr quint16 ModShift = 1 << 0;
constexpr quint16 ModLock = 1 << 1;
constexpr quint16 ModControl = 1 << 2;
constexpr quint16 ModAlt = 1 << 3;  // Mod1
constexpr quint16 ModNum = 1 << 4;  // Mod2
constexpr quint16 ModSuper = 1 << 6; // Mod4

#ifdef VW_HAVE_XCB
xcb_connection_t *Connection()
{
    // Null without an application object or when Qt runs on a platform other than X11.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t RootWindow(xcb_connection_t *c)
{
    const xcb_setup_t *setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    // Takes the first screen's root, or 0 when the display lists no screen.
    return it.rem ? it.data->root : 0;
}

// Finds the first keycode that carries the symbol at any shift level, or 0 for none. The reply is
// a flat table with a fixed number of symbols per keycode: with first = 8 and per = 7, k = 46
// covers entries 322 to 328 and stands for keycode 54.
quint8 KeycodeOf(xcb_connection_t *c, quint32 keysym)
{
    const xcb_setup_t *setup = xcb_get_setup(c);
    const quint8 first = setup->min_keycode;
    const quint8 last = setup->max_keycode;
    xcb_get_keyboard_mapping_cookie_t cookie = xcb_get_keyboard_mapping(c, first, quint8(last - first + 1));
    xcb_get_keyboard_mapping_reply_t *reply = xcb_get_keyboard_mapping_reply(c, cookie, nullptr);
    if (!reply)
        return 0;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int per = reply->keysyms_per_keycode;
    quint8 found = 0;
    for (int k = 0; k <= last - first && !found; ++k)
        for (int i = 0; i < per; ++i)
            if (syms[k * per + i] == keysym) {
                found = quint8(first + k);
                break;
            }
    // XCB allocates replies and errors with malloc and leaves them to the caller to free.
    free(reply);
    return found;
}
#endif

} // namespace

THotKey::THotKey(const QString &atomName, QObject *parent) : QObject(parent), m_atomName(atomName) {}

THotKey::~THotKey()
{
    Unregister();
    // The application object may be gone before this one, and then there is no filter list to
    // leave.
    if (m_filterInstalled && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void THotKey::KeyOf(int index, quint16 &modifiers, quint32 &keysym)
{
    switch (index) {
    case 1: modifiers = ModSuper; keysym = 0x63; break;                 // c
    case 2: modifiers = ModSuper; keysym = 0x7a; break;                 // z
    case 3: modifiers = ModControl | ModAlt; keysym = 0x63; break;
    case 4: modifiers = ModControl | ModAlt; keysym = 0x62; break;      // b
    case 5: modifiers = ModControl | ModShift; keysym = 0x63; break;
    case 6: modifiers = ModControl | ModShift; keysym = 0xffc9; break;  // F12
    default: modifiers = 0; keysym = 0; break;
    }
}

bool THotKey::Register(int index)
{
    Unregister();
    // Kept even when the grab fails below, so Index() tells the choice and Grabbed() whether it
    // works.
    m_index = index;
    quint16 mods = 0;
    quint32 keysym = 0;
    KeyOf(index, mods, keysym);
    if (keysym == 0)
        return false;
#ifdef VW_HAVE_XCB
    xcb_connection_t *c = Connection();
    if (!c)
        return false;
    const xcb_window_t root = RootWindow(c);
    const quint8 keycode = KeycodeOf(c, keysym);
    if (!root || !keycode)
        return false;
    bool ok = true;
    // A grab matches the exact modifier state, so Caps Lock or Num Lock would defeat a single one.
    // Ctrl+Alt, mask 12, is therefore grabbed as 12, 14, 28 and 30.
    for (quint16 extra : {quint16(0), ModLock, ModNum, quint16(ModLock | ModNum)}) {
        xcb_void_cookie_t ck = xcb_grab_key_checked(c, 1, root, quint16(mods | extra), keycode,
                                                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t *err = xcb_request_check(c, ck)) {
            ok = false;
            free(err);
        }
    }
    // All four grabs or none: one refusal, as when another client holds the combination, releases
    // those that succeeded.
    if (!ok) {
        for (quint16 extra : {quint16(0), ModLock, ModNum, quint16(ModLock | ModNum)})
            xcb_ungrab_key(c, keycode, root, quint16(mods | extra));
        xcb_flush(c);
        return false;
    }
    m_keycode = keycode;
    m_modifiers = mods;
    // The filter stays installed through later Unregister() calls, so it must not be added again.
    if (!m_filterInstalled) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_filterInstalled = true;
    }
    return true;
#else
    return false;
#endif
}

void THotKey::Unregister()
{
#ifdef VW_HAVE_XCB
    if (m_keycode) {
        if (xcb_connection_t *c = Connection()) {
            const xcb_window_t root = RootWindow(c);
            for (quint16 extra : {quint16(0), ModLock, ModNum, quint16(ModLock | ModNum)})
                xcb_ungrab_key(c, m_keycode, root, quint16(m_modifiers | extra));
            // Ungrab requests wait in the output buffer until it is flushed.
            xcb_flush(c);
        }
    }
#endif
    m_keycode = 0;
    m_modifiers = 0;
    m_index = 0;
}

bool THotKey::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result)
{
    Q_UNUSED(result);
#ifdef VW_HAVE_XCB
    if (m_keycode && eventType == "xcb_generic_event_t") {
        auto *ev = static_cast<xcb_generic_event_t *>(message);
        // The top bit only marks events sent by a client, so it is removed before the type is
        // compared.
        if ((ev->response_type & ~0x80) == XCB_KEY_PRESS) {
            auto *key = reinterpret_cast<xcb_key_press_event_t *>(ev);
            // Drops the two locks and the mouse button bits above the low byte: state 28, Ctrl+Alt
            // with Num Lock, becomes 12.
            if (key->detail == m_keycode && (key->state & ~(ModLock | ModNum) & 0xff) == m_modifiers) {
                emit Activated();
                return true;
            }
        }
    }
#else
    Q_UNUSED(eventType);
    Q_UNUSED(message);
#endif
    return false;
}

} // namespace vw::main
