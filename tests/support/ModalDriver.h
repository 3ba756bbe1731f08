#pragma once
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

// Acts on the next modal window once it is on screen: call it before the code that opens
// the window and blocks in its modal loop.
//
//     WhenModal([](QWidget *dialog) { dialog->findChild<QPushButton *>(u"b_Cancel"_qs)->click(); });
//     const bool ok = AskInput(...);
//
// The action runs once, from the event loop of the modal window. `previous` skips a modal
// window that is already open (to act on a window opened from inside another one).
inline void WhenModal(std::function<void(QWidget *)> action, QWidget *previous = nullptr)
{
    auto *timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action = std::move(action), guard = QPointer(previous)]() {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal == guard.data())
            return;
        timer->stop();
        timer->deleteLater();
        action(modal);
    });
    timer->start();
}
