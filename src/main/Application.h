#pragma once
#include <QApplication>
#include <functional>

// The application object: hands exceptions that escape an event handler to the main window,
// which logs them, and goes on.
class TApplication : public QApplication
{
public:
    TApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
    void SetExceptionHandler(std::function<void(const QString &)> handler) { m_handler = std::move(handler); }

private:
    std::function<void(const QString &)> m_handler;
};

// The display platform the program asks Qt for: "xcb" (XWayland) under a Wayland session that
// offers an X display, since window lookups, closing other programs' windows and the hot key
// need X; empty to leave Qt's choice (QT_QPA_PLATFORM set, or no X display).
QByteArray ChosenPlatform(const QByteArray &qpaPlatform, const QByteArray &waylandDisplay, const QByteArray &x11Display,
                          const QByteArray &sessionType);

// The program: command line, the main window, the message loop.
int RunInterface(int argc, char **argv);
