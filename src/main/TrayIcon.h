#pragma once
#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>

class QSystemTrayIcon;
class QTimer;
class Tform_Balloon;

// The notification-area icon with its images, the animation while a backup runs, its tip, and
// the balloon window of short notices. The main window owns one ("tray_Main").
class TTrayIcon : public QObject
{
    Q_OBJECT
public:
    static constexpr int TipLimit = 127;

    explicit TTrayIcon(QObject *parent = nullptr);
    ~TTrayIcon() override;

    // Whether the session has a notification area to put the icon in. VW_TRAY_AREA ("0" or "1")
    // decides when set; a platform without a desktop (offscreen) counts as having one.
    static bool AreaAvailable();
    // Whether the area is a StatusNotifierItem host, which never sends double-clicks: there a
    // single click opens the window. VW_TRAY_SINGLE_CLICK ("0" or "1") decides when set.
    static bool SingleClickHost();

    // The icon in the notification area (absent in main-window mode).
    void AddIcon();
    void RemoveIcon();
    bool HasIcon() const { return m_icon != nullptr; }

    // The image of an idle engine (present or absent), which stops the animation and puts the
    // product title back as the tip.
    void ShowIdleIcon(bool enginePresent);
    void StartAnimation();
    // One animation step: frames 2 to 5 in turn.
    void NextFrame();
    void SetTip(const QString &text);

    int ImageIndex() const { return m_image; }
    int Frame() const { return m_frame; }
    QString Tip() const { return m_tip; }
    const QList<QIcon> &Images() const { return m_images; }

    void CreateBalloon();
    void DestroyBalloon();
    Tform_Balloon *Balloon() const { return m_balloon; }
    void ShowBalloon(const QString &text, int duration);
    void SetBalloonFont(const QString &name, int pointSize, int charSet);

    QTimer *timer_Animated;

    bool SingleClickOpens() const { return m_singleClick; }

signals:
    // A double click, or a single click on hosts without double-clicks.
    void DoubleClicked();
    void MenuRequested();

private:
    void UpdateIcon();

    QList<QIcon> m_images;
    QSystemTrayIcon *m_icon = nullptr;
    Tform_Balloon *m_balloon = nullptr;
    int m_image = 1;
    int m_frame = 2;
    bool m_singleClick = false;
    QString m_tip;
};
