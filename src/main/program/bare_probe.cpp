// The smallest Qt Widgets program with a hidden window and a notification-area icon: the yard
// stick for the interface's start-up time and idle memory (bench/bench_mainwin.cpp).
#include <QApplication>
#include <QMainWindow>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("probe"));
    QPixmap pm(48, 48);
    pm.fill(Qt::blue);
    QSystemTrayIcon tray{QIcon(pm)};
    tray.show();
    QTimer::singleShot(0, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    return app.exec();
}
