#pragma once
#include <QFrame>
#include <QLabel>
#include <QTimer>
#include <QWidget>

// Short notices near the lower right corner of the screen that hide themselves.
class Tform_Balloon : public QWidget
{
    Q_OBJECT
public:
    explicit Tform_Balloon(QWidget *parent = nullptr);

    // Font of the interface settings ("Font name", "Font size", "Font CharSet").
    void SetBalloonFont(const QString &name, int pointSize, int charSet);

    // Replaces whatever notice is shown and keeps the new one for duration ms.
    void ShowBalloon(const QString &text, int duration);

    QFrame *p_Main;
    QLabel *l_Message;
    QTimer *timer_Hide;

    // Background colour value in the colour-reference layout (red in the lowest byte).
    static constexpr quint32 BalloonColor = 16639656;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void l_MessageClick();
    void timer_HideTimer();
};
