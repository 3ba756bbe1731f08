/*
 * Keeps the state of a flat progress bar and paints it through an off-screen image. Setters ignore
 * unchanged values; those for position, range and step repaint at once, while those for look and
 * text only schedule a repaint. Painting draws the background, then the bar from BarRect, then the
 * text from DisplayText. The setters also keep linked settings in step: the percent sign needs the
 * range 0 to 100 and a shown position, and changing a single colour turns the scheme into Custom.
 */
#include "ui/KesBarW.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

// A rectangle as the classic flat controls draw it: the outline takes the outermost pixels of
// the area (right and bottom edges excluded from the area), the inside is filled.
void DrawFlatRect(QPainter &p, const QRect &area)
{
    if (area.width() <= 0 || area.height() <= 0)
        return;
    // A one pixel outline makes drawRect cover one pixel more than its width and height, hence the
    // minus one: an area 200 wide paints columns 0 to 199.
    p.drawRect(area.x(), area.y(), area.width() - 1, area.height() - 1);
}

} // namespace

TKesBarW::TSchemeColors TKesBarW::SchemeColors(TColorSchemeW scheme)
{
    // Each entry lists background, bar, border and text, in the order of the TSchemeColors fields.
    switch (scheme) {
    case TColorSchemeW::Custom: return {};
    case TColorSchemeW::Green: return {QColor(232, 249, 221), QColor(143, 222, 97), QColor(128, 86, 0), QColor(0, 0, 0)};
    case TColorSchemeW::Blue: return {QColor(224, 236, 250), QColor(40, 185, 255), QColor(128, 128, 128), QColor(0, 0, 0)};
    case TColorSchemeW::Brown: return {QColor(239, 224, 224), QColor(223, 191, 191), QColor(128, 0, 0), QColor(0, 0, 0)};
    case TColorSchemeW::Red: return {QColor(255, 179, 179), QColor(255, 64, 64), QColor(128, 0, 0), QColor(0, 0, 0)};
    case TColorSchemeW::Yellow: return {QColor(255, 255, 217), QColor(255, 255, 130), QColor(128, 128, 0), QColor(0, 0, 0)};
    case TColorSchemeW::Black: return {QColor(171, 171, 171), QColor(88, 88, 88), QColor(192, 192, 192), QColor(255, 255, 255)};
    case TColorSchemeW::Silver: return {QColor(233, 233, 233), QColor(192, 193, 201), QColor(128, 128, 128), QColor(0, 0, 0)};
    case TColorSchemeW::White: return {QColor(255, 255, 255), QColor(242, 242, 242), QColor(192, 192, 192), QColor(0, 0, 0)};
    case TColorSchemeW::Violet: return {QColor(239, 223, 255), QColor(197, 138, 255), QColor(0, 128, 128), QColor(0, 0, 0)};
    case TColorSchemeW::Pink: return {QColor(255, 193, 252), QColor(255, 119, 255), QColor(128, 128, 128), QColor(0, 0, 0)};
    case TColorSchemeW::Orange: return {QColor(255, 199, 172), QColor(255, 128, 0), QColor(0, 0, 128), QColor(0, 0, 0)};
    }
    return {};
}

TKesBarW::TSchemeColors TKesBarW::DisabledColors()
{
    return {QColor(238, 238, 238), QColor(200, 200, 200), QColor(192, 192, 192), QColor(128, 128, 128)};
}

TKesBarW::TKesBarW(QWidget *parent)
    : QWidget(parent)
{
    resize(200, 21);
    // The scheme field starts as Custom, so this call is not skipped as unchanged and does fill in
    // the colours.
    SetColorScheme(TColorSchemeW::Blue);
}

void TKesBarW::SetColor(QColor &field, const QColor &value)
{
    // Setting the colour already in use keeps the named scheme; only a real change makes it
    // Custom.
    if (field == value)
        return;
    field = value;
    m_ColorScheme = TColorSchemeW::Custom;
    update();
}

void TKesBarW::SetColorBorder(const QColor &value) { SetColor(m_ColorBorder, value); }
void TKesBarW::SetColorFace(const QColor &value) { SetColor(m_ColorFace, value); }
void TKesBarW::SetColorBack(const QColor &value) { SetColor(m_ColorBack, value); }
void TKesBarW::SetColorFont(const QColor &value) { SetColor(m_ColorFont, value); }

void TKesBarW::SetColorScheme(TColorSchemeW value)
{
    if (value == m_ColorScheme)
        return;
    // Switching to Custom keeps the present colours as a starting point.
    if (value != TColorSchemeW::Custom) {
        const TSchemeColors c = SchemeColors(value);
        m_ColorBack = c.Back;
        m_ColorFace = c.Face;
        m_ColorBorder = c.Border;
        m_ColorFont = c.Font;
    }
    m_ColorScheme = value;
    update();
}

void TKesBarW::PaintNow()
{
    // Progress arrives often: paint at once instead of waiting for the next paint cycle.
    repaint();
}

void TKesBarW::SetPosition(int value)
{
    // With the range 0 to 100, 150 becomes 100 and -5 becomes 0. The lower limit is applied last,
    // so it wins if Min lies above Max.
    value = std::min(value, m_Max);
    value = std::max(value, m_Min);
    if (value == m_Position)
        return;
    m_Position = value;
    PaintNow();
}

void TKesBarW::SetMin(int value)
{
    // Neither limit may be set equal to the other, so the setters never produce an empty range.
    if (value == m_Max)
        return;
    // The position is pulled along: with position 50, a new minimum of 60 moves it to 60.
    if (m_Position < value)
        m_Position = value;
    // Going back to 0 later does not bring the percent sign back; it has to be switched on again.
    if (value != 0)
        m_ShowPercent = false;
    if (value == m_Min)
        return;
    m_Min = value;
    PaintNow();
}

void TKesBarW::SetMax(int value)
{
    if (value == m_Min)
        return;
    // Mirrors SetMin: the position is lowered to the new maximum, and any maximum other than 100
    // drops the percent sign.
    if (value < m_Position)
        m_Position = value;
    if (value != 100)
        m_ShowPercent = false;
    if (value == m_Max)
        return;
    m_Max = value;
    PaintNow();
}

void TKesBarW::SetStep(int value)
{
    if (value == m_Step)
        return;
    m_Step = value;
    PaintNow();
}

void TKesBarW::SetCaption(const QString &value)
{
    if (value == m_Caption)
        return;
    m_Caption = value;
    update();
}

void TKesBarW::SetShowPosition(bool value)
{
    if (value == m_ShowPosition)
        return;
    // The percent sign is never kept without the number it belongs to.
    if (!value)
        m_ShowPercent = false;
    m_ShowPosition = value;
    update();
}

void TKesBarW::SetShowPercent(bool value)
{
    // A percent sign only makes sense for the range 0 to 100.
    if (m_Min != 0 || m_Max != 100 || value == m_ShowPercent)
        return;
    m_ShowPercent = value;
    // Switching the sign on also shows the position; switching it off leaves the position shown.
    if (value)
        m_ShowPosition = true;
    update();
}

void TKesBarW::SetOrientation(TOrientationW value)
{
    if (value == m_Orientation)
        return;
    m_Orientation = value;
    update();
}

QString TKesBarW::DisplayText() const
{
    // Caption "Copy" at position 40 gives "Copy 40%" with both options on; without a caption there
    // is no leading space.
    QString text = m_Caption;
    if (m_ShowPosition) {
        if (!m_Caption.isEmpty())
            text += QLatin1Char(' ');
        text += QString::number(m_Position);
        if (m_ShowPercent)
            text += QLatin1Char('%');
    }
    return text;
}

QRect TKesBarW::BarRect(const QSize &area) const
{
    const bool vertical = m_Orientation == TOrientationW::Vertical;
    const int extent = vertical ? area.height() : area.width();
    // Calculating in double avoids integer overflow with very wide ranges.
    const double range = double(m_Max) - double(m_Min);
    double filled = range == 0 ? 0 : double(extent) * (double(m_Position) - double(m_Min)) / range;
    // Round to nearest, halves to even; keep inside the control whatever Min and Max were set to.
    filled = std::nearbyint(filled);
    const int length = int(std::clamp(filled, 0.0, double(extent)));
    if (length <= 0)
        return {};
    // A vertical bar grows upwards: 50 filled pixels of a height of 200 start at y 150.
    if (vertical)
        return QRect(0, area.height() - length, area.width(), length);
    return QRect(0, 0, length, area.height());
}

QRect TKesBarW::TextRect(const QSize &area, const QSize &text)
{
    // Text of 40 by 13 in an area of 200 by 21 gets the rectangle at 79,3 sized 41 by 14. The
    // integer halves are taken separately, so odd sizes round down.
    return QRect(area.width() / 2 - text.width() / 2 - 1, area.height() / 2 - text.height() / 2 - 1,
                 text.width() + 1, text.height() + 1);
}

void TKesBarW::PaintBitmap()
{
    const QSize area = size();
    // The image is kept between paints and replaced only when the control's size changes.
    if (m_Bitmap.size() != area)
        m_Bitmap = QImage(area, QImage::Format_RGB32);
    if (area.isEmpty())
        return;

    // The disabled colours are used for this paint only, so the chosen ones return when the
    // control is enabled again.
    const TSchemeColors colors = isEnabled() ? TSchemeColors{m_ColorBack, m_ColorFace, m_ColorBorder, m_ColorFont}
                                             : DisabledColors();
    QPainter p(&m_Bitmap);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(colors.Border, 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));

    p.setBrush(colors.Back);
    DrawFlatRect(p, QRect(QPoint(0, 0), area));

    p.setBrush(colors.Face);
    DrawFlatRect(p, BarRect(area));

    const QString text = DisplayText();
    // A caption of nothing but spaces counts as no text.
    if (text.trimmed().isEmpty())
        return;
    p.setFont(font());
    p.setPen(colors.Font);
    p.setBrush(Qt::NoBrush);
    const QFontMetrics fm(font());
    const QSize extent(fm.horizontalAdvance(text), fm.height());
    p.drawText(TextRect(area, extent), Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, text);
}

void TKesBarW::paintEvent(QPaintEvent *)
{
    PaintBitmap();
    QPainter p(this);
    p.drawImage(0, 0, m_Bitmap);
}

void TKesBarW::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_Pressed = true;
    QWidget::mousePressEvent(event);
}

void TKesBarW::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_Pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Cleared on the release of any button, so a right release in between cancels a left click.
    m_Pressed = false;
    if (click && isEnabled()) {
        // Painted before the signal, so the control is up to date while the connected slots run.
        repaint();
        emit Click();
    }
    QWidget::mouseReleaseEvent(event);
}

void TKesBarW::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && isEnabled()) {
        repaint();
        emit DblClick();
    }
    // Qt's default handler calls mousePressEvent, which sets m_Pressed again, so the release that
    // follows emits another Click after DblClick.
    QWidget::mouseDoubleClickEvent(event);
}

void TKesBarW::changeEvent(QEvent *event)
{
    // Colours and font are read while painting, so these changes show only after a repaint.
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange)
        update();
    QWidget::changeEvent(event);
}
