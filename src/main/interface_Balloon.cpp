/*
 * Shows one short text at a time in a frameless window that is placed afresh for each notice.
 * ShowBalloon measures the text, fits the window around it, moves it to its corner and starts the
 * hide timer. The timer's tick or a mouse press, on the text or beside it, stops the timer and
 * hides the window, which stays alive for the next notice.
 */
#include "main/interface_Balloon.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

#include <algorithm>

Tform_Balloon::Tform_Balloon(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("form_Balloon"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The lowest byte is red, while QColor takes red first: 16639656 splits into red 168, green
    // 230 and blue 253.
    const QColor back(int(BalloonColor & 0xFF), int((BalloonColor >> 8) & 0xFF), int((BalloonColor >> 16) & 0xFF));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, back);
    setPalette(pal);
    setAutoFillBackground(true);

    p_Main = new QFrame(this);
    p_Main->setObjectName(QStringLiteral("p_Main"));
    p_Main->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    p_Main->setLineWidth(2);

    l_Message = new QLabel(p_Main);
    l_Message->setObjectName(QStringLiteral("l_Message"));
    l_Message->setAttribute(Qt::WA_TranslucentBackground);
    QPalette lp = l_Message->palette();
    lp.setColor(QPalette::WindowText, Qt::black);
    l_Message->setPalette(lp);
    QFont f = l_Message->font();
    f.setBold(true);
    l_Message->setFont(f);
    l_Message->installEventFilter(this);

    timer_Hide = new QTimer(this);
    timer_Hide->setObjectName(QStringLiteral("timer_Hide"));
    // The timer repeats, so each way of hiding the window must stop it as well.
    timer_Hide->setSingleShot(false);
    connect(timer_Hide, &QTimer::timeout, this, &Tform_Balloon::timer_HideTimer);
}

void Tform_Balloon::SetBalloonFont(const QString &name, int pointSize, int charSet)
{
    Q_UNUSED(charSet); // character sets are a property of the fonts' glyphs here
    QFont f = font();
    // An empty name or a size of 0 or less keeps what the current font has.
    if (!name.isEmpty())
        f.setFamily(name);
    if (pointSize > 0)
        f.setPointSize(pointSize);
    setFont(f);
    QFont lf = f;
    lf.setBold(true);
    l_Message->setFont(lf);
}

void Tform_Balloon::ShowBalloon(const QString &text, int duration)
{
    // Ends the earlier notice first; its timer could otherwise hide the new one too soon.
    hide();
    timer_Hide->stop();

    l_Message->setText(text);
    l_Message->adjustSize();
    // A label of 200 by 16 gives a window of 232 by 50, with the label at x 8 and y 25 - 8 = 17.
    const int w = l_Message->width() + 32;
    // A notice of two lines (a backup's errors) keeps its room.
    const int h = std::max(50, l_Message->height() + 16);
    resize(w, h);
    p_Main->setGeometry(0, 0, w, h);
    l_Message->move(8, p_Main->height() / 2 - l_Message->height() / 2);

    QRect work(0, 0, 1024, 768);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        work = screen->availableGeometry();
    // In a free area of 1920 by 1040 at 0,0 a window of 232 by 50 goes to x 1668 and y 965.
    move(work.x() + work.width() - w - 20, work.y() + work.height() - h - 25);

    timer_Hide->setInterval(duration);
    show();
    raise();
    timer_Hide->start();
}

void Tform_Balloon::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    l_MessageClick();
}

void Tform_Balloon::closeEvent(QCloseEvent *event)
{
    timer_Hide->stop();
    QWidget::closeEvent(event);
}

bool Tform_Balloon::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == l_Message && event->type() == QEvent::MouseButtonPress) {
        l_MessageClick();
        // The press is used up here, so it does not go on to the window's own handler.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void Tform_Balloon::l_MessageClick()
{
    timer_Hide->stop();
    hide();
}

void Tform_Balloon::timer_HideTimer()
{
    timer_Hide->stop();
    hide();
}
