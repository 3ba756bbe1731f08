#pragma once
#include <QByteArray>
#include <QtGlobal>

namespace vw::platform {

// Modifier bits of X key events.
namespace keymod {
inline constexpr quint16 Shift = 1 << 0;
inline constexpr quint16 Lock = 1 << 1;
inline constexpr quint16 Control = 1 << 2;
inline constexpr quint16 Alt = 1 << 3;   // Mod1
inline constexpr quint16 Num = 1 << 4;   // Mod2
inline constexpr quint16 Super = 1 << 6; // Mod4
} // namespace keymod

// A system-wide key grab on the root window of an X display, made on the display connection of
// the caller's window toolkit (an xcb_connection_t; null when there is no X display). Caps Lock
// and Num Lock do not change the key. Without X support every grab fails.
class TKeyGrab
{
public:
    TKeyGrab() = default;
    TKeyGrab(const TKeyGrab &) = delete;
    TKeyGrab &operator=(const TKeyGrab &) = delete;

    // True when the key with these modifiers now belongs to this program.
    bool Grab(void *connection, quint16 modifiers, quint32 keysym);
    // Gives the key back (on the same display; a null connection only forgets it).
    void Release(void *connection);
    bool Grabbed() const { return m_keycode != 0; }
    // The native event (of type `eventType`) is a press of the grabbed key.
    bool IsPress(const QByteArray &eventType, void *message) const;

private:
    quint8 m_keycode = 0;
    quint16 m_modifiers = 0;
};

} // namespace vw::platform
