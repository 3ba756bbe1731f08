/*
 * Grabs one key combination on the X root window through xcb, so that its press arrives whichever
 * window has the focus, and recognises that press among native events. Grab stores the keycode and
 * modifiers once the server has accepted every lock variant; IsPress compares events with them,
 * and Release gives the grab back and clears them. Without the xcb header, Grab and IsPress return
 * false.
 */
#include "platform/HotKey.h"

#include <cstdlib>

#if __has_include(<xcb/xcb.h>)
#include <xcb/xcb.h>
#define VW_HAVE_XCB 1
#endif

namespace vw::platform {

#ifdef VW_HAVE_XCB
namespace {

// Caps Lock and Num Lock in every combination: the key works whatever they say.
constexpr quint16 LockVariants[] = {0, keymod::Lock, keymod::Num, quint16(keymod::Lock | keymod::Num)};

xcb_window_t rootWindow(xcb_connection_t *c)
{
    const xcb_setup_t *setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    return it.rem ? it.data->root : 0;
}

// Asks the server for its whole keyboard table and returns the lowest keycode that has this keysym
// in any column. X keycodes start at 8, so 0 is free to mean not found.
quint8 keycodeOf(xcb_connection_t *c, quint32 keysym)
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
    // The table holds per entries for each keycode: with first 8 and per 7, keycode 38 is row 30
    // and starts at syms[210].
    for (int k = 0; k <= last - first && !found; ++k)
        for (int i = 0; i < per; ++i)
            if (syms[k * per + i] == keysym) {
                found = quint8(first + k);
                break;
            }
    std::free(reply);
    return found;
}

void ungrab(xcb_connection_t *c, quint8 keycode, quint16 modifiers)
{
    const xcb_window_t root = rootWindow(c);
    for (quint16 extra : LockVariants)
        xcb_ungrab_key(c, keycode, root, quint16(modifiers | extra));
    xcb_flush(c);
}

} // namespace
#endif

bool TKeyGrab::Grab(void *connection, quint16 modifiers, quint32 keysym)
{
#ifdef VW_HAVE_XCB
    auto *c = static_cast<xcb_connection_t *>(connection);
    if (!c || keysym == 0)
        return false;
    const xcb_window_t root = rootWindow(c);
    const quint8 keycode = keycodeOf(c, keysym);
    if (!root || !keycode)
        return false;
    bool ok = true;
    for (quint16 extra : LockVariants) {
        xcb_void_cookie_t ck = xcb_grab_key_checked(c, 1, root, quint16(modifiers | extra), keycode, XCB_GRAB_MODE_ASYNC,
                                                    XCB_GRAB_MODE_ASYNC);
        // Waits for the server's answer, which is an error if another client holds this
        // combination. One refused variant undoes them all, since the key would otherwise work or
        // not depending on the lock keys.
        if (xcb_generic_error_t *err = xcb_request_check(c, ck)) {
            ok = false;
            std::free(err);
        }
    }
    if (!ok) {
        ungrab(c, keycode, modifiers);
        return false;
    }
    m_keycode = keycode;
    m_modifiers = modifiers;
    return true;
#else
    Q_UNUSED(connection);
    Q_UNUSED(modifiers);
    Q_UNUSED(keysym);
    return false;
#endif
}

void TKeyGrab::Release(void *connection)
{
#ifdef VW_HAVE_XCB
    if (m_keycode && connection)
        ungrab(static_cast<xcb_connection_t *>(connection), m_keycode, m_modifiers);
#else
    Q_UNUSED(connection);
#endif
    m_keycode = 0;
    m_modifiers = 0;
}

bool TKeyGrab::IsPress(const QByteArray &eventType, void *message) const
{
#ifdef VW_HAVE_XCB
    if (!m_keycode || eventType != "xcb_generic_event_t")
        return false;
    auto *ev = static_cast<xcb_generic_event_t *>(message);
    if ((ev->response_type & ~0x80) != XCB_KEY_PRESS)
        return false;
    auto *key = reinterpret_cast<xcb_key_press_event_t *>(ev);
    // Drops the lock bits, and with 0xff the mouse buttons (button 1 is 0x100), so that a held
    // button or Caps Lock does not hide the key.
    return key->detail == m_keycode && (key->state & ~(keymod::Lock | keymod::Num) & 0xff) == m_modifiers;
#else
    Q_UNUSED(eventType);
    Q_UNUSED(message);
    return false;
#endif
}

} // namespace vw::platform
