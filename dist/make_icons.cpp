// Paints the PNG icons of the hicolor theme: the same shapes as the SVG icons beside this file,
// drawn on a 48-unit grid and scaled to each size.
// make_icons <output folder>: writes <size>x<size>/apps/<name>.png for every size.

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

// Coordinates are on the 48-unit grid. The square runs from 3 to 45 and its 2-unit pen reaches one
// unit further, to 2 and 46, so nothing is cut off at the edge.
void Interface(QPainter &p)
{
    p.setPen(QPen(QColor(0x19, 0x45, 0x7d), 2));
    p.setBrush(QColor(0x28, 0x6e, 0xc8));
    p.drawRoundedRect(QRectF(3, 3, 42, 42), 8, 8);
    p.setPen(QPen(QColor(0x1e, 0x6e, 0x32), 2));
    p.setBrush(QColor(0x46, 0xbe, 0x5a));
    p.drawEllipse(QPointF(24, 24), 11, 11);
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(24, 16), QPointF(24, 32));
    p.drawLine(QPointF(16, 24), QPointF(32, 24));
}

void Decompressor(QPainter &p)
{
    p.setPen(QPen(QColor(0x7d, 0x5a, 0x19), 2));
    p.setBrush(QColor(0xd2, 0x9a, 0x32));
    p.drawRoundedRect(QRectF(5, 9, 38, 34), 5, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x5a, 0x46, 0x32));
    p.drawRect(QRectF(21, 9, 6, 16));
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The brown brush is still set here, and drawPath would fill the open arrow head with it.
    p.setBrush(Qt::NoBrush);
    QPainterPath arrow;
    arrow.moveTo(24, 20);
    arrow.lineTo(24, 38);
    // The second moveTo starts the head as its own stroke: down to the tip at (24, 38), where the
    // shaft also ends, and up again.
    arrow.moveTo(16, 30);
    arrow.lineTo(24, 38);
    arrow.lineTo(32, 30);
    p.drawPath(arrow);
}

} // namespace

// Returns 2 for wrong usage and 1 when a folder or file cannot be written; icons written before
// that stay.
int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icons <output folder>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const struct
    {
        const char *name;
        void (*paint)(QPainter &);
    } icons[] = {{"vaultwyn", Interface}, {"vaultwyn-decompressor", Decompressor}};
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(out).arg(size);
        if (!QDir().mkpath(dir)) {
            std::fprintf(stderr, "cannot make %s\n", qPrintable(dir));
            return 1;
        }
        for (const auto &icon : icons) {
            QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
            // A new QImage holds undefined pixels, so it is cleared before painting.
            image.fill(Qt::transparent);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            // At 16 pixels the factor is 1/3, so the 42-unit square becomes 14 pixels wide.
            p.scale(size / 48.0, size / 48.0);
            icon.paint(p);
            // The painter has to let go of the image before it is saved.
            p.end();
            const QString file = dir + u'/' + QLatin1String(icon.name) + QStringLiteral(".png");
            if (!image.save(file, "PNG")) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                return 1;
            }
        }
    }
    return 0;
}
