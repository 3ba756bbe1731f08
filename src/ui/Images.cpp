/*
 * Builds the program's icon lists from small painted pictures, postponing each drawing until its
 * icon is used. The Make functions wrap a drawing function in Drawn, which passes it to LazyIcon;
 * the icon engine there runs it on first use and keeps the result for all copies. The painters
 * work in fixed pixel coordinates on transparent pixmaps, 48 by 48 for the tray and 32 by 32
 * elsewhere. Callers pick icons by position, so the order in which a list is filled must match the
 * indexes they use.
 */
#include "ui/Images.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

#include <memory>

namespace vw::ui {

namespace {

// An icon engine that forwards each request to a real icon, which it makes on the first request.
// The maker and its result sit in a shared block, so an engine and its clones run the maker once
// between them.
class TLazyIconEngine : public QIconEngine
{
public:
    explicit TLazyIconEngine(std::function<QIcon()> make) : m_shared(std::make_shared<Shared>())
    {
        m_shared->make = std::move(make);
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    // Even asking whether the icon is null, or for its name, makes the picture, because only the
    // finished icon can answer.
    bool isNull() override { return icon().isNull(); }
    QString iconName() override { return icon().name(); }
    QString key() const override { return QStringLiteral("vw-lazy"); }
    // The clone gets the same shared block, not a new maker, so a copy detached by Qt neither
    // loses nor repeats the drawing.
    QIconEngine *clone() const override { return new TLazyIconEngine(m_shared); }

private:
    // A set maker means the icon is still to be made; an empty one means the icon field is final.
    struct Shared
    {
        std::function<QIcon()> make;
        QIcon icon;
    };

    explicit TLazyIconEngine(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

    // Every forwarding method goes through here. No lock guards the check and the assignment, so
    // calls must stay on one thread.
    const QIcon &icon()
    {
        if (m_shared->make) {
            m_shared->icon = m_shared->make();
            // Clearing the maker marks the work as done and also frees whatever it captured. A
            // maker that returned a null icon is not tried again.
            m_shared->make = nullptr;
        }
        return m_shared->icon;
    }

    std::shared_ptr<Shared> m_shared;
};

QPixmap blank(int size)
{
    QPixmap pm(size, size);
    // A new pixmap has undefined contents, so it must be filled before anything is painted on it.
    pm.fill(Qt::transparent);
    return pm;
}

// A vault door: a rounded square with a dial; the dial colour tells the state.
QPixmap vault(const QColor &body, const QColor &dial)
{
    // The body spans 3 to 45 in both directions, which centres it on 24,24, the same point the
    // dial and its cross use. The margin leaves room for the 2 pixel outline.
    QPixmap pm = blank(48);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(body.darker(160), 2));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(3, 3, 42, 42), 8, 8);
    p.setBrush(dial);
    p.setPen(QPen(dial.darker(170), 2));
    p.drawEllipse(QPointF(24, 24), 11, 11);
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(24, 16), QPointF(24, 32));
    p.drawLine(QPointF(16, 24), QPointF(32, 24));
    return pm;
}

QPixmap absent()
{
    // Starts from a grey vault and paints a red cross over its lower right corner, from 30 to 44,
    // so the dial's centre stays visible.
    QPixmap pm = vault(QColor(150, 150, 150), QColor(110, 110, 110));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(210, 30, 30), 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(30, 30), QPointF(44, 44));
    p.drawLine(QPointF(44, 30), QPointF(30, 44));
    return pm;
}

// Animation frame n (0 to 3): the dial turns by a quarter each frame.
QPixmap frame(int n)
{
    QPixmap pm = blank(48);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor body(40, 110, 200);
    p.setPen(QPen(body.darker(160), 2));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(3, 3, 42, 42), 8, 8);
    p.setBrush(QColor(70, 190, 90));
    p.setPen(QPen(QColor(30, 110, 50), 2));
    p.drawEllipse(QPointF(24, 24), 13, 13);
    // Moving the origin to the dial's centre makes the rotation turn the cross in place; the lines
    // are then given relative to that centre.
    p.translate(24, 24);
    // The cross looks the same after 90 degrees, so four steps of 22.5 (0, 22.5, 45 and 67.5) lead
    // back to frame 0 without a jump.
    p.rotate(22.5 * n);
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0, -10), QPointF(0, 10));
    p.drawLine(QPointF(-10, 0), QPointF(10, 0));
    // The arc below is given in pixmap coordinates, so the shift and rotation must be undone
    // first.
    p.resetTransform();
    // A sweeping arc around the door makes the movement easy to see in a small tray.
    p.setPen(QPen(QColor(255, 200, 40), 3, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock. Frame 0 starts
    // at 90 degrees, the top, and frame 1 at 0, the right. The negative span runs 100 degrees
    // clockwise, so each arc overlaps the start of the next by 10 degrees.
    p.drawArc(QRectF(5, 5, 38, 38), (90 - 90 * n) * 16, -100 * 16);
    return pm;
}

// A tile with three text lines, the last one shorter, like a written page. With cross set, a red
// diagonal is drawn last so that it lies over the lines.
QPixmap square(const QColor &c, bool cross = false)
{
    QPixmap pm = blank(32);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.darker(150), 1.5));
    p.setBrush(c);
    p.drawRoundedRect(QRectF(4, 4, 24, 24), 4, 4);
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(QPointF(9, 12), QPointF(23, 12));
    p.drawLine(QPointF(9, 17), QPointF(23, 17));
    p.drawLine(QPointF(9, 22), QPointF(19, 22));
    if (cross) {
        p.setPen(QPen(QColor(200, 30, 30), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(6, 26), QPointF(26, 6));
    }
    return pm;
}

// The circle is only 14 pixels wide in a 32 pixel picture, so it looks smaller than the other
// icons beside it in a list.
QPixmap dot(const QColor &c)
{
    QPixmap pm = blank(32);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.darker(150), 1.5));
    p.setBrush(c);
    p.drawEllipse(QPointF(16, 16), 7, 7);
    return pm;
}

QPixmap fileIcon()
{
    QPixmap pm = blank(32);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The outline skips the top right corner, going from 19,4 to 25,10; the two lines drawn after
    // the path add the folded flap there.
    path.moveTo(8, 4);
    path.lineTo(19, 4);
    path.lineTo(25, 10);
    path.lineTo(25, 28);
    path.lineTo(8, 28);
    path.closeSubpath();
    p.setPen(QPen(QColor(90, 90, 90), 1.5));
    p.setBrush(Qt::white);
    p.drawPath(path);
    p.drawLine(QPointF(19, 4), QPointF(19, 10));
    p.drawLine(QPointF(19, 10), QPointF(25, 10));
    return pm;
}

QPixmap folderIcon()
{
    QPixmap pm = blank(32);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(160, 120, 20), 1.5));
    p.setBrush(QColor(245, 200, 70));
    // The tab comes first because the folder body, starting at y 10, has to cover the tab's lower
    // edge at y 13.
    p.drawRoundedRect(QRectF(3, 7, 12, 6), 2, 2);
    p.drawRoundedRect(QRectF(3, 10, 26, 17), 2, 2);
    return pm;
}

QPixmap globeIcon()
{
    QPixmap pm = blank(32);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(20, 90, 150), 1.5));
    p.setBrush(QColor(120, 180, 235));
    p.drawEllipse(QPointF(16, 16), 12, 12);
    p.setBrush(Qt::NoBrush);
    // A narrow ellipse of the same height serves as the meridians, and the line below it as the
    // equator.
    p.drawEllipse(QPointF(16, 16), 5, 12);
    p.drawLine(QPointF(4, 16), QPointF(28, 16));
    return pm;
}

QPixmap runningIcon()
{
    QPixmap pm = blank(32);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(20, 120, 40), 1.5));
    p.setBrush(QColor(60, 190, 80));
    p.drawEllipse(QPointF(16, 16), 13, 13);
    QPainterPath tri;
    // The corners average to 16,16 ((12 + 24 + 12) / 3 across), so the triangle looks centred in
    // the disc although its box is not.
    tri.moveTo(12, 9);
    tri.lineTo(24, 16);
    tri.lineTo(12, 23);
    tri.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(tri);
    return pm;
}

// A page icon: a coloured tile with a letter.
QPixmap tile(const QColor &c, QChar letter)
{
    QPixmap pm = blank(32);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.darker(150), 1.5));
    p.setBrush(c);
    p.drawRoundedRect(QRectF(3, 3, 26, 26), 5, 5);
    QFont f = p.font();
    // A size in pixels, not points, keeps the letter in proportion to the 26 pixel tile whatever
    // the screen resolution.
    f.setPixelSize(17);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(3, 3, 26, 26), Qt::AlignCenter, QString(letter));
    return pm;
}

QPixmap eventIcon()
{
    QPixmap pm = blank(32);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(170, 90, 0), 1.5));
    p.setBrush(QColor(255, 170, 40));
    QPainterPath bolt;
    bolt.moveTo(18, 3);
    bolt.lineTo(8, 18);
    bolt.lineTo(15, 18);
    bolt.lineTo(12, 29);
    bolt.lineTo(24, 13);
    bolt.lineTo(17, 13);
    bolt.closeSubpath();
    p.drawPath(bolt);
    return pm;
}

} // namespace

QIcon LazyIcon(std::function<QIcon()> make)
{
    // QIcon takes ownership of the engine, so it is not deleted here.
    return QIcon(new TLazyIconEngine(std::move(make)));
}

// A picture of ours, drawn when first painted.
template <class Draw>
QIcon Drawn(Draw draw)
{
    // The drawing function is captured by value because it runs long after this call has returned.
    return LazyIcon([draw] { return QIcon(draw()); });
}

QIcon LazyStandardIcon(QStyle::StandardPixmap which)
{
    // The style is asked at first use, not when the icon is created. The result is then kept, so a
    // later change of style does not alter an icon already made.
    return LazyIcon([which] { return QApplication::style()->standardIcon(which); });
}

QList<QIcon> MakeEditorImages()
{
    QList<QIcon> images;
    const char letters[] = "GFSAFEX";
    const QColor colours[] = {QColor(40, 110, 200), QColor(60, 150, 90),  QColor(150, 90, 190), QColor(200, 120, 30),
                              QColor(30, 140, 150), QColor(200, 70, 70), QColor(100, 100, 110)};
    // Letters and colours are paired by index, so a new page needs an entry in both arrays and a
    // higher loop limit. The limit is written out because the letter array also holds a
    // terminating zero. Both values are captured by copy, as the arrays are gone when the tile is
    // drawn.
    for (int i = 0; i < 7; ++i)
        images << Drawn([c = colours[i], l = letters[i]] { return tile(c, QChar::fromLatin1(l)); });
    // These five follow the seven page tiles and so land on 7 to 11, the values of imgEditorOther
    // to imgEditorEvent; keep both orders alike.
    images << Drawn([] { return dot(QColor(130, 130, 130)); });
    images << Drawn([] { return fileIcon(); });
    images << Drawn([] { return folderIcon(); });
    images << Drawn([] { return globeIcon(); });
    images << Drawn([] { return eventIcon(); });
    return images;
}

QList<QIcon> MakeFtpEditorImages()
{
    QList<QIcon> images;
    const char letters[] = "CAXSF";
    const QColor colours[] = {QColor(40, 110, 200), QColor(60, 150, 90), QColor(100, 100, 110), QColor(200, 120, 30),
                              QColor(150, 90, 190)};
    for (int i = 0; i < 5; ++i)
        images << Drawn([c = colours[i], l = letters[i]] { return tile(c, QChar::fromLatin1(l)); });
    return images;
}

QList<QIcon> MakeOptionsImages()
{
    QList<QIcon> images;
    const char letters[] = "GLMFSVUEAZ";
    const QColor colours[] = {QColor(40, 110, 200), QColor(60, 150, 90),  QColor(200, 120, 30), QColor(150, 90, 190),
                              QColor(200, 40, 40),  QColor(40, 160, 170), QColor(100, 100, 110), QColor(30, 70, 140),
                              QColor(120, 80, 20),  QColor(90, 130, 40)};
    // Fills indexes 0 to 9, which puts the recipient tile appended after the loop at 10.
    for (int i = 0; i < 10; ++i)
        images << Drawn([c = colours[i], l = letters[i]] { return tile(c, QChar::fromLatin1(l)); });
    images << Drawn([] { return tile(QColor(200, 120, 30), u'@'); });
    return images;
}

QList<QIcon> MakeTrayImages()
{
    QList<QIcon> images;
    images << Drawn([] { return vault(QColor(40, 110, 200), QColor(70, 190, 90)); });
    images << Drawn([] { return absent(); });
    // The two state pictures above take 0 and 1, so frame n lands at index 2 + n.
    for (int n = 0; n < 4; ++n)
        images << Drawn([n] { return frame(n); });
    return images;
}

QList<QIcon> MakeBackupImages()
{
    // The menu entries at 4 and 5 look like 0 and 1 but are separate icons, each drawn on its own
    // first use.
    return {Drawn([] { return fileIcon(); }), Drawn([] { return folderIcon(); }), Drawn([] { return globeIcon(); }), Drawn([] { return dot(QColor(40, 110, 200)); }),
            Drawn([] { return fileIcon(); }), Drawn([] { return folderIcon(); })};
}

QList<QIcon> MakeTaskImages()
{
    QList<QIcon> images;
    images.reserve(imgTaskImageCount);
    // The list is filled with null icons first, so that the pictures can be assigned by enumerator
    // in any order. An enumerator added without an assignment below shows as an empty icon.
    for (int i = 0; i < imgTaskImageCount; ++i)
        images << QIcon();
    images[imgTask] = Drawn([] { return square(QColor(40, 110, 200)); });
    images[imgTaskDisabled] = Drawn([] { return square(QColor(150, 150, 150), true); });
    images[imgSummary] = Drawn([] { return square(QColor(120, 80, 170)); });
    images[imgProperty] = Drawn([] { return dot(QColor(40, 110, 200)); });
    images[imgPropertyDisabled] = Drawn([] { return dot(QColor(200, 40, 40)); });
    images[imgLocationFile] = Drawn([] { return fileIcon(); });
    images[imgLocationDir] = Drawn([] { return folderIcon(); });
    images[imgLocationFtp] = Drawn([] { return globeIcon(); });
    images[imgLocationOther] = Drawn([] { return dot(QColor(130, 130, 130)); });
    images[imgBackup] = Drawn([] { return dot(QColor(70, 190, 90)); });
    images[imgBackupFull] = Drawn([] { return dot(QColor(245, 200, 70)); });
    images[imgBackupParked] = Drawn([] { return dot(QColor(255, 140, 0)); });
    images[imgRunning] = Drawn([] { return runningIcon(); });
    return images;
}

} // namespace vw::ui
