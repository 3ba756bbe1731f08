#pragma once
#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

// The program's flat progress bar: a bordered background, a bar filled in proportion to the
// position, and an optional centred text (caption, position, percent sign).

enum class TColorSchemeW {
    Custom = 0,
    Green,
    Blue,
    Brown,
    Red,
    Yellow,
    Black,
    Silver,
    White,
    Violet,
    Pink,
    Orange
};

enum class TOrientationW { Horizontal = 0, Vertical = 1 };

class TKesBarW : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor ColorBorder READ ColorBorder WRITE SetColorBorder)
    Q_PROPERTY(QColor ColorFace READ ColorFace WRITE SetColorFace)
    Q_PROPERTY(QColor ColorBack READ ColorBack WRITE SetColorBack)
    Q_PROPERTY(QColor ColorFont READ ColorFont WRITE SetColorFont)
    Q_PROPERTY(int Position READ Position WRITE SetPosition)
    Q_PROPERTY(int Min READ Min WRITE SetMin)
    Q_PROPERTY(int Max READ Max WRITE SetMax)
    Q_PROPERTY(int Step READ Step WRITE SetStep)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(bool ShowPosition READ ShowPosition WRITE SetShowPosition)
    Q_PROPERTY(bool ShowPercent READ ShowPercent WRITE SetShowPercent)

public:
    explicit TKesBarW(QWidget *parent = nullptr);

    QColor ColorBorder() const { return m_ColorBorder; }
    QColor ColorFace() const { return m_ColorFace; }
    QColor ColorBack() const { return m_ColorBack; }
    QColor ColorFont() const { return m_ColorFont; }
    TColorSchemeW ColorScheme() const { return m_ColorScheme; }
    int Position() const { return m_Position; }
    int Min() const { return m_Min; }
    int Max() const { return m_Max; }
    int Step() const { return m_Step; }
    QString Caption() const { return m_Caption; }
    bool ShowPosition() const { return m_ShowPosition; }
    bool ShowPercent() const { return m_ShowPercent; }
    TOrientationW Orientation() const { return m_Orientation; }

    void SetColorBorder(const QColor &value);
    void SetColorFace(const QColor &value);
    void SetColorBack(const QColor &value);
    void SetColorFont(const QColor &value);
    void SetColorScheme(TColorSchemeW value);
    void SetPosition(int value);
    void SetMin(int value);
    void SetMax(int value);
    void SetStep(int value);
    void SetCaption(const QString &value);
    void SetShowPosition(bool value);
    void SetShowPercent(bool value);
    void SetOrientation(TOrientationW value);

    // What the bar shows: caption, then " " and the position, then "%".
    QString DisplayText() const;
    // The filled part of a bar of the given size (empty when nothing is filled).
    QRect BarRect(const QSize &area) const;
    // Where a text of the given extent is drawn inside an area of the given size.
    static QRect TextRect(const QSize &area, const QSize &text);

    QSize sizeHint() const override { return {200, 21}; }

    // The colours a scheme sets: background, bar, border, text (Custom: invalid colours).
    struct TSchemeColors { QColor Back, Face, Border, Font; };
    static TSchemeColors SchemeColors(TColorSchemeW scheme);
    static TSchemeColors DisabledColors();

signals:
    void Click();
    void DblClick();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void PaintBitmap();
    void SetColor(QColor &field, const QColor &value);
    void PaintNow();

    QColor m_ColorBorder;
    QColor m_ColorFace;
    QColor m_ColorBack;
    QColor m_ColorFont;
    TColorSchemeW m_ColorScheme = TColorSchemeW::Custom;
    int m_Position = 0;
    int m_Min = 0;
    int m_Max = 100;
    int m_Step = 10;
    QString m_Caption;
    bool m_ShowPosition = false;
    bool m_ShowPercent = false;
    TOrientationW m_Orientation = TOrientationW::Horizontal;
    bool m_Pressed = false;
    QImage m_Bitmap; // painted off screen, copied to the control in one go
};
