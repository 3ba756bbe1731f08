#include "model/TextFile.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <QStringDecoder>

namespace {

// Windows-1252 code points of bytes 0x80..0x9F; the rest of the page equals Latin-1.
constexpr char16_t cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

QString decodeCp1252(const char *p, qsizetype n)
{
    QString s(n, Qt::Uninitialized);
    QChar *out = s.data();
    for (qsizetype i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        out[i] = (c >= 0x80 && c <= 0x9F) ? QChar(cp1252High[c - 0x80]) : QChar(char16_t(c));
    }
    return s;
}

QString decodeUtf16(const char *p, qsizetype n, bool bigEndian)
{
    const qsizetype units = n / 2;
    QString s(units, Qt::Uninitialized);
    QChar *out = s.data();
    const auto *b = reinterpret_cast<const unsigned char *>(p);
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t u = bigEndian ? char16_t((b[2 * i] << 8) | b[2 * i + 1]) : char16_t(b[2 * i] | (b[2 * i + 1] << 8));
        out[i] = QChar(u);
    }
    return s;
}

} // namespace

QString DecodeText(const QByteArray &bytes)
{
    const char *p = bytes.constData();
    const qsizetype n = bytes.size();
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    if (n >= 2 && u[0] == 0xFF && u[1] == 0xFE)
        return decodeUtf16(p + 2, n - 2, false);
    if (n >= 2 && u[0] == 0xFE && u[1] == 0xFF)
        return decodeUtf16(p + 2, n - 2, true);
    if (n >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF)
        return QString::fromUtf8(p + 3, n - 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(p, n));
    if (!utf8.hasError())
        return text;
    return decodeCp1252(p, n);
}

QStringList DecodeTextLines(const QByteArray &bytes)
{
    const QString text = DecodeText(bytes);
    QStringList lines;
    const QChar *d = text.constData();
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = d[i].unicode();
        if (c == u'\r' || c == u'\n') {
            lines.append(QString(d + start, i - start));
            if (c == u'\r' && i + 1 < n && d[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        lines.append(QString(d + start, n - start));
    return lines;
}

QByteArray EncodeTextLines(const QStringList &lines)
{
    qsizetype units = 1;
    for (const QString &l : lines)
        units += l.size() + 2;
    QByteArray out;
    out.reserve(units * 2);
    out.append('\xFF').append('\xFE');
    auto put = [&out](char16_t c) {
        out.append(static_cast<char>(c & 0xFF));
        out.append(static_cast<char>(c >> 8));
    };
    for (const QString &l : lines) {
        for (const QChar ch : l)
            put(ch.unicode());
        put(u'\r');
        put(u'\n');
    }
    return out;
}

bool ReadTextFile(const QString &path, QStringList &lines, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Cannot read %1: %2").arg(path, f.errorString());
        return false;
    }
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        if (error)
            *error = QStringLiteral("Cannot read %1: %2").arg(path, f.errorString());
        return false;
    }
    lines = DecodeTextLines(bytes);
    return true;
}

bool WriteTextFile(const QString &path, const QStringList &lines, QString *error)
{
    return WriteFileAtomic(path, EncodeTextLines(lines), error);
}

bool WriteFileAtomic(const QString &path, const QByteArray &bytes, QString *error)
{
    return vw::platform::ReplaceFileContents(path, bytes, error);
}
