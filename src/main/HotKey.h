#pragma once
#include "platform/HotKey.h"

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QString>

namespace vw::main {

// A system-wide hot key: the platform's key grab on the X display of the application. Without an
// X display registering does nothing and reports false.
class THotKey : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit THotKey(const QString &atomName, QObject *parent = nullptr);
    ~THotKey() override;

    // Index of the hot-key choice: 1 Win+C, 2 Win+Z, 3 Ctrl+Alt+C, 4 Ctrl+Alt+B, 5 Ctrl+Shift+C,
    // 6 Ctrl+Shift+F12; any other index has no key.
    bool Register(int index);
    void Unregister();
    int Index() const { return m_index; }
    bool Grabbed() const { return m_grab.Grabbed(); }

    // Modifier mask and key symbol of an index (0, 0 for none).
    static void KeyOf(int index, quint16 &modifiers, quint32 &keysym);

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    void Activated();

private:
    QString m_atomName;
    int m_index = 0;
    vw::platform::TKeyGrab m_grab;
    bool m_filterInstalled = false;
};

} // namespace vw::main
