/*
 * Holds one notification-area icon and one balloon window, each created on request and missing
 * until then. The image number and the tip are kept in members that change with or without an
 * icon, and UpdateIcon copies both to the icon when there is one. While the animation runs, a
 * timer steps the image through its frames until ShowIdleIcon stops it. Clicks on the icon leave
 * as signals, so the owner decides what they open.
 */
#include "main/TrayIcon.h"

#include "main/interface_Balloon.h"
#include "ui/DisplayTexts.h"
#include "ui/Images.h"

#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QTimer>
#ifdef VW_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#endif

namespace {

// "0" or "1" from the environment; -1 when unset or anything else.
int Switch(const char *name)
{
    const QByteArray v = qgetenv(name).trimmed();
    return v == "1" ? 1 : v == "0" ? 0 : -1;
}

} // namespace

TTrayIcon::TTrayIcon(QObject *parent) : QObject(parent), m_images(vw::ui::MakeTrayImages())
{
    setObjectName(QStringLiteral("tray_Main"));
    m_tip = vw::ui::ProductTitleText();
    timer_Animated = new QTimer(this);
    timer_Animated->setObjectName(QStringLiteral("timer_Animated"));
    timer_Animated->setInterval(800);
    connect(timer_Animated, &QTimer::timeout, this, &TTrayIcon::NextFrame);
}

TTrayIcon::~TTrayIcon()
{
    timer_Animated->stop();
    DestroyBalloon();
    RemoveIcon();
}

bool TTrayIcon::AreaAvailable()
{
    if (const int forced = Switch("VW_TRAY_AREA"); forced >= 0)
        return forced == 1;
    const QString platform = QGuiApplication::platformName();
    // The prefix test also takes names such as "wayland-egl"; other platform names are answered
    // with true without asking Qt.
    if (platform != QStringLiteral("xcb") && !platform.startsWith(QStringLiteral("wayland")))
        return true;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool TTrayIcon::SingleClickHost()
{
    if (const int forced = Switch("VW_TRAY_SINGLE_CLICK"); forced >= 0)
        return forced == 1;
#ifdef VW_HAVE_DBUS
    // Qt puts the icon on a StatusNotifierItem host whenever one is registered on the session bus.
    const QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface()
        && bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher"));
#else
    return false;
#endif
}

void TTrayIcon::AddIcon()
{
    if (m_icon)
        return;
    // Read once for each icon: a host that appears later changes nothing until the icon is removed
    // and added again.
    m_singleClick = SingleClickHost();
    m_icon = new QSystemTrayIcon(this);
    m_icon->setObjectName(QStringLiteral("tray_Icon"));
    // Image and tip start afresh here, so a caller that wants another state sets it after AddIcon.
    m_image = 1;
    m_tip = vw::ui::ProductTitleText();
    UpdateIcon();
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Where double clicks exist, a single Trigger is ignored, since a double click begins with
        // one.
        if (reason == QSystemTrayIcon::DoubleClick || (reason == QSystemTrayIcon::Trigger && m_singleClick))
            emit DoubleClicked();
        else if (reason == QSystemTrayIcon::Context)
            emit MenuRequested();
    });
    m_icon->show();
}

void TTrayIcon::RemoveIcon()
{
    if (!m_icon)
        return;
    m_icon->hide();
    delete m_icon;
    m_icon = nullptr;
}

void TTrayIcon::UpdateIcon()
{
    if (!m_icon)
        return;
    m_icon->setIcon(m_images.value(m_image));
    m_icon->setToolTip(m_tip);
}

void TTrayIcon::ShowIdleIcon(bool enginePresent)
{
    timer_Animated->stop();
    m_tip = vw::ui::ProductTitleText();
    m_image = enginePresent ? 0 : 1;
    UpdateIcon();
}

void TTrayIcon::StartAnimation()
{
    // The picture stays until the first tick, which raises the frame before showing it: the order
    // is 3, 4, 5, 2, 3.
    m_frame = 2;
    timer_Animated->start();
}

void TTrayIcon::NextFrame()
{
    ++m_frame;
    if (m_frame > 5)
        m_frame = 2;
    m_image = m_frame;
    UpdateIcon();
}

void TTrayIcon::SetTip(const QString &text)
{
    // Only stored: the icon takes the tip at the next UpdateIcon, for instance the next animation
    // step.
    m_tip = text.left(TipLimit);
}

void TTrayIcon::CreateBalloon()
{
    if (!m_balloon)
        m_balloon = new Tform_Balloon();
}

void TTrayIcon::DestroyBalloon()
{
    // The balloon is created without a parent, so it has to be deleted here; deleting null does
    // nothing.
    delete m_balloon;
    m_balloon = nullptr;
}

void TTrayIcon::ShowBalloon(const QString &text, int duration)
{
    if (m_balloon)
        m_balloon->ShowBalloon(text, duration);
}

void TTrayIcon::SetBalloonFont(const QString &name, int pointSize, int charSet)
{
    if (m_balloon)
        m_balloon->SetBalloonFont(name, pointSize, charSet);
}
