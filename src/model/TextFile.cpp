#include "model/TextFile.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <QStringDecoder>
#include <QSysInfo>

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    // An odd last byte has no partner and is dropped: 5 bytes give 2 units.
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

QByteArray EncodeAnsi(QStringView text)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        char b = '?';
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            b = char(c);
        } else {
            for (int k = 0; k < 32; ++k)
                if (cp1252High[k] == c) {
                    b = char(0x80 + k);
                    break;
                }
        }
        out[i] = b;
    }
    return out;
}

QString DecodeAnsi(QByteArrayView bytes)
{
    return decodeCp1252(bytes.data(), bytes.size());
}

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
    // Stateless makes a sequence cut off at the end count as an error. An error sends the whole
    // text to Windows-1252, where each byte has a character, so that step cannot fail.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(p, n));
    if (!utf8.hasError())
        return text;
    return decodeCp1252(p, n);
}

namespace {

// The index of the first CR or LF in d[i, n), or n.
qsizetype findLineEnd(const char16_t *d, qsizetype i, qsizetype n)
{
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi16(short(u'\r'));
    const __m128i lf = _mm_set1_epi16(short(u'\n'));
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + i));
        const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, lf)));
        if (hits != 0)
            return i + std::countr_zero(unsigned(hits)) / 2;
    }
#endif
    while (i < n && d[i] != u'\r' && d[i] != u'\n')
        ++i;
    return i;
}

void splitLines(QStringView text, std::vector<QStringView> &lines)
{
    lines.clear();
    const char16_t *d = text.utf16();
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (;;) {
        qsizetype i = findLineEnd(d, start, n);
        if (i == n)
            break;
        lines.emplace_back(d + start, i - start);
        if (d[i] == u'\r' && i + 1 < n && d[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.emplace_back(d + start, n - start);
}

bool readAll(const QString &path, QByteArray &bytes, QString *error)
{
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        // One read of the size the file has; readAll takes over when the file is not what its
        // size said (a growing file, a device).
        const qint64 size = f.size();
        bytes = QByteArray(qsizetype(size), Qt::Uninitialized);
        qint64 got = size > 0 ? f.read(bytes.data(), size) : 0;
        if (got >= 0) {
            bytes.truncate(qsizetype(got));
            // A size of 0 comes here too, since got is then 0 as well, so a device that reports no
            // size is still read.
            if (got == size)
                bytes += f.readAll();
            if (f.error() == QFileDevice::NoError)
                return true;
        }
    }
    if (error)
        *error = QStringLiteral("Cannot read %1: %2").arg(path, f.errorString());
    bytes.clear();
    return false;
}

} // namespace

void TTextLines::Decode(QByteArray bytes)
{
    m_bytes = std::move(bytes);
    const auto *u = reinterpret_cast<const unsigned char *>(m_bytes.constData());
    const qsizetype n = m_bytes.size();
    // The bytes can serve as text in place only if the machine has the same byte order and the
    // address is even, as 16-bit units require.
    if (QSysInfo::ByteOrder == QSysInfo::LittleEndian && n >= 2 && u[0] == 0xFF && u[1] == 0xFE
        && (reinterpret_cast<quintptr>(u) & 1) == 0) {
        // No copy is made: m_text points into m_bytes and m_lines into m_text, so m_bytes has to
        // stay unchanged while the lines are in use.
        m_text = QString::fromRawData(reinterpret_cast<const QChar *>(u + 2), (n - 2) / 2);
    } else {
        m_text = DecodeText(m_bytes);
        m_bytes.clear();
    }
    splitLines(m_text, m_lines);
}

bool TTextLines::Read(const QString &path, QString *error)
{
    QByteArray bytes;
    const bool ok = readAll(path, bytes, error);
    // Runs after a failure too, with no bytes, so that lines of an earlier file do not remain.
    Decode(std::move(bytes));
    return ok;
}

namespace {

// Reads until n bytes are in or the file ends: the count, or -1 on an error.
qint64 readFull(QFile &f, char *p, qint64 n)
{
    // A single read may return less than was asked for. ReadTextLines takes a short count as the
    // end of the file, which holds only because of this loop.
    qint64 total = 0;
    while (total < n) {
        const qint64 got = f.read(p + total, n - total);
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

} // namespace

bool ReadTextLines(const QString &path, const std::function<void(QStringView)> &line, QString *error,
                   qsizetype pieceBytes)
{
    QFile f(path);
    auto fail = [&] {
        if (error)
            *error = QStringLiteral("Cannot read %1: %2").arg(path, f.errorString());
        return false;
    };
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return fail();
    std::vector<char16_t> buf(size_t(std::max<qsizetype>(pieceBytes / 2, 2)));
    qint64 filled = readFull(f, reinterpret_cast<char *>(buf.data()), 2);
    if (filled < 0)
        return fail();
    const auto *mark = reinterpret_cast<const unsigned char *>(buf.data());
    if (QSysInfo::ByteOrder != QSysInfo::LittleEndian || filled < 2 || mark[0] != 0xFF || mark[1] != 0xFE) {
        // Not UTF-16 LE: decoded whole.
        QByteArray bytes(reinterpret_cast<const char *>(buf.data()), qsizetype(filled));
        bytes += f.readAll();
        if (f.error() != QFileDevice::NoError)
            return fail();
        TTextLines text;
        text.Decode(std::move(bytes));
        for (const QStringView l : text.Lines())
            line(l);
        return true;
    }

    // buf[start, units) is the line being read, buf[scan] the next unit to look at; an odd byte
    // after the units waits for its other half.
    qsizetype units = 1, start = 1, scan = 1;
    bool afterCr = false; // the unit before scan ended a line with CR: an LF there belongs to it
    for (;;) {
        const qint64 room = qint64(buf.size()) * 2 - filled;
        const qint64 got = readFull(f, reinterpret_cast<char *>(buf.data()) + filled, room);
        if (got < 0)
            return fail();
        filled += got;
        units = qsizetype(filled / 2);
        const char16_t *d = buf.data();
        while (scan < units) {
            if (afterCr) {
                afterCr = false;
                if (d[scan] == u'\n') {
                    start = ++scan;
                    continue;
                }
            }
            const qsizetype i = findLineEnd(d, scan, units);
            if (i == units) {
                scan = units;
                break;
            }
            line(QStringView(d + start, i - start));
            afterCr = d[i] == u'\r';
            start = scan = i + 1;
        }
        if (got < room)
            break; // the end of the file
        // Keep the line begun (and an odd byte) at the front; a line longer than the buffer grows it.
        const qint64 keep = filled - qint64(start) * 2;
        if (keep >= qint64(buf.size()) * 2)
            buf.resize(buf.size() * 2);
        char *b = reinterpret_cast<char *>(buf.data());
        std::memmove(b, b + start * 2, size_t(keep));
        filled = keep;
        scan -= start;
        start = 0;
    }
    if (start < units)
        line(QStringView(buf.data() + start, units - start));
    return true;
}

QStringList DecodeTextLines(const QByteArray &bytes)
{
    TTextLines text;
    text.Decode(bytes);
    QStringList lines;
    lines.reserve(qsizetype(text.Lines().size()));
    for (const QStringView line : text.Lines())
        lines.append(line.toString());
    return lines;
}

TTextWriter::TTextWriter(qsizetype units)
{
    // One unit more than asked for leaves space for the mark.
    m_out.resize((units + 1) * 2);
    m_out[0] = '\xFF';
    m_out[1] = '\xFE';
    m_size = 2;
}

// The buffer size is turned into units less the mark: 4096 bytes give 2047 units, which the other
// constructor makes 4096 bytes again.
TTextWriter::TTextWriter(std::function<bool(const char *, qsizetype)> sink, qsizetype bufferBytes)
    : TTextWriter((bufferBytes - 2) / 2)
{
    m_sink = std::move(sink);
}

// A failure sticks: later pieces are dropped, but the buffer is still emptied so that it does not
// fill up. A writer without a sink is read out with Take instead.
bool TTextWriter::Flush()
{
    if (m_size > 0 && !m_failed)
        m_failed = !m_sink(m_out.constData(), m_size);
    m_size = 0;
    return !m_failed;
}

// The returned pointer is good only until the next call. With 100 bytes, 90 used and 10 units to
// add, a writer with a sink flushes and starts at 0, while one without grows to 200 bytes.
char *TTextWriter::grow(qsizetype units)
{
    if (m_sink && m_size + units * 2 > m_out.size())
        Flush();
    const qsizetype at = m_size;
    m_size += units * 2;
    if (m_size > m_out.size())
        m_out.resize(std::max(m_out.size() * 2, m_size));
    return m_out.data() + at;
}

// Cuts off the unused space and gives the buffer away, mark included, so this is meant as the last
// call on a writer.
QByteArray TTextWriter::Take()
{
    m_out.truncate(m_size);
    m_size = 0;
    return std::move(m_out);
}

void TTextWriter::Append(QStringView text)
{
    if (text.isEmpty())
        return; // an empty view may have no data at all
    char *p = grow(text.size());
    if (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
        std::memcpy(p, text.data(), size_t(text.size()) * 2);
        return;
    }
    for (const QChar ch : text) {
        *p++ = char(ch.unicode() & 0xFF);
        *p++ = char(ch.unicode() >> 8);
    }
}

// Latin-1 codes equal the first 256 UTF-16 units, so only a zero high byte has to be added.
void TTextWriter::Append(QLatin1StringView text)
{
    char *p = grow(text.size());
    for (const char c : text) {
        *p++ = c;
        *p++ = 0;
    }
}

void TTextWriter::Append(char16_t c)
{
    char *p = grow(1);
    p[0] = char(c & 0xFF);
    p[1] = char(c >> 8);
}

void TTextWriter::EndLine()
{
    char *p = grow(2);
    p[0] = '\r';
    p[1] = 0;
    p[2] = '\n';
    p[3] = 0;
}

QByteArray EncodeTextLines(const QStringList &lines)
{
    // Counted exactly, with 2 units for each CR LF, so the buffer never grows: "ab" and "c" take 7
    // units, 16 bytes with the mark.
    qsizetype units = 0;
    for (const QString &l : lines)
        units += l.size() + 2;
    TTextWriter out(units);
    for (const QString &l : lines) {
        out.Append(QStringView(l));
        out.EndLine();
    }
    return out.Take();
}

bool ReadTextFile(const QString &path, QStringList &lines, QString *error)
{
    QByteArray bytes;
    // On failure lines keeps its former content, unlike TTextLines::Read, which empties it.
    if (!readAll(path, bytes, error))
        return false;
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
