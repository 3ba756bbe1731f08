/*
 * Works out which bytes of a Zip archive belong to each entry and tells whether two entries claim
 * the same bytes. CheckZipLayout drives it: ReadZipSpans finds the end record, loads the central
 * directory and turns each record with its local header into a half-open byte range, then
 * FindZipOverlap sorts these ranges and compares them. File access goes through readAt, so an
 * offset taken from the archive is checked against the file size before the reader sees it. Names
 * put into error texts pass through EscapedName first.
 */
#include "ZipLayout.h"

#include <algorithm>
#include <numeric>

namespace {

constexpr quint32 LocalHeaderSignature = 0x04034b50;
constexpr quint32 DirectorySignature = 0x02014b50;
constexpr quint32 EndSignature = 0x06054b50;
constexpr quint32 End64Signature = 0x06064b50;
constexpr quint32 End64LocatorSignature = 0x07064b50;
constexpr qint64 EndSize = 22;
constexpr qint64 MaxComment = 65535;
constexpr qint64 DirectoryRecordSize = 46;
constexpr qint64 LocalHeaderSize = 30;
constexpr qint64 DescriptorSize = 12; // without its optional signature

// The bytes go through uchar because a plain char may be signed: 0x80 would otherwise extend to a
// negative number and spoil the upper byte. The bytes 34 12 give 0x1234.
quint16 u16(const char *p)
{
    return quint16(uchar(p[0]) | uchar(p[1]) << 8);
}
quint32 u32(const char *p)
{
    return quint32(u16(p)) | quint32(u16(p + 2)) << 16;
}
quint64 u64(const char *p)
{
    return quint64(u32(p)) | quint64(u32(p + 4)) << 32;
}

// The position is compared with the file size first, so the subtraction cannot wrap below zero
// even for a 64-bit offset from the archive. A short read counts as a failure, so callers can use
// the whole buffer after true.
bool readAt(const TZipReader &read, quint64 fileSize, quint64 at, char *data, qint64 size)
{
    return at <= fileSize && fileSize - at >= quint64(size) && read(at, data, size) == size;
}

} // namespace

// A failure inside the record loop leaves the entries read so far in spans, so the list is
// complete only when this returns true.
bool ReadZipSpans(const TZipReader &read, quint64 fileSize, QList<TZipSpan> &spans, QString *error)
{
    spans.clear();
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (fileSize < quint64(EndSize))
        return fail(QStringLiteral("it is too short for a Zip archive"));
    // The end record may be followed by a comment of up to 65535 bytes, so its start lies within
    // the last 22 + 65535 = 65557 bytes. A smaller file is read whole.
    const qint64 tailSize = qint64(std::min<quint64>(fileSize, EndSize + MaxComment));
    const quint64 tailAt = fileSize - quint64(tailSize);
    QByteArray tail(tailSize, Qt::Uninitialized);
    if (!readAt(read, fileSize, tailAt, tail.data(), tailSize))
        return fail(QStringLiteral("it cannot be read"));
    // The search runs backwards and stops at the signature nearest the end of the file. It starts
    // 22 bytes before the end of the tail, so the fixed fields read from e below lie inside the
    // buffer.
    qint64 end = -1;
    for (qint64 i = tailSize - EndSize; i >= 0 && end < 0; --i)
        if (u32(tail.constData() + i) == EndSignature)
            end = i;
    if (end < 0)
        return fail(QStringLiteral("it has no Zip directory"));
    const char *e = tail.constData() + end;
    quint64 entries = u16(e + 10), size = u32(e + 12), offset = u32(e + 16);
    // One field at its maximum is enough to switch to the Zip64 record, and then all three values
    // are taken from there.
    if (entries == 0xffff || size == 0xffffffff || offset == 0xffffffff) {
        // Zip64: the locator lies right before the end record.
        const quint64 endAt = tailAt + quint64(end);
        char locator[20], record[56];
        if (endAt < sizeof locator || !readAt(read, fileSize, endAt - sizeof locator, locator, sizeof locator)
            || u32(locator) != End64LocatorSignature || !readAt(read, fileSize, u64(locator + 8), record, sizeof record)
            || u32(record) != End64Signature)
            return fail(QStringLiteral("its Zip64 directory record is missing"));
        entries = u64(record + 32);
        size = u64(record + 40);
        offset = u64(record + 48);
    }
    // Written as a subtraction because offset + size could wrap around with 64-bit values and pass
    // the test.
    if (offset > fileSize || size > fileSize - offset)
        return fail(QStringLiteral("its directory lies outside the file"));
    // Checked before the buffer is allocated, since the size is a number from the archive.
    if (size > MaxZipDirectory)
        return fail(QStringLiteral("its directory is larger than %1 MiB").arg(MaxZipDirectory >> 20));
    // A record takes at least 46 bytes, so a directory of 100 bytes can hold 2 entries at most.
    // This also bounds the reserve below.
    if (entries > size / DirectoryRecordSize)
        return fail(QStringLiteral("its directory is damaged"));
    QByteArray directory(qsizetype(size), Qt::Uninitialized);
    if (!readAt(read, fileSize, offset, directory.data(), qint64(size)))
        return fail(QStringLiteral("its directory cannot be read"));
    spans.reserve(qsizetype(entries));
    quint64 at = 0;
    for (quint64 i = 0; i < entries; ++i) {
        // at never passes size, because each record is checked whole before at moves over it, so
        // the subtraction cannot wrap.
        if (size - at < quint64(DirectoryRecordSize) || u32(directory.constData() + at) != DirectorySignature)
            return fail(QStringLiteral("its directory is damaged"));
        const char *p = directory.constData() + at;
        const quint16 flags = u16(p + 8), nameSize = u16(p + 28), extraSize = u16(p + 30), commentSize = u16(p + 32);
        quint64 stored = u32(p + 20), plain = u32(p + 24), local = u32(p + 42);
        const quint64 recordSize = quint64(DirectoryRecordSize) + nameSize + extraSize + commentSize;
        if (size - at < recordSize)
            return fail(QStringLiteral("its directory is damaged"));
        TZipSpan span;
        span.name = QByteArray(p + DirectoryRecordSize, nameSize);
        // Sizes and offsets too large for 32 bits come from the Zip64 extra field, in this order.
        const char *x = p + DirectoryRecordSize + nameSize;
        for (qint64 left = extraSize; left >= 4;) {
            const quint16 id = u16(x), fieldSize = u16(x + 2);
            if (fieldSize > left - 4)
                break;
            if (id == 0x0001) {
                const char *f = x + 4;
                qint64 fieldLeft = fieldSize;
                // Only a value at its 32-bit maximum has 8 bytes in the field. If plain is 500 and
                // stored is 0xffffffff, the first 8 bytes are stored. plain is not used later, but
                // it must be stepped over when present or the other two would be read from the
                // wrong place.
                for (quint64 *v : {&plain, &stored, &local}) {
                    if (*v != 0xffffffff)
                        continue;
                    if (fieldLeft < 8)
                        return fail(QStringLiteral("its directory is damaged"));
                    *v = u64(f);
                    f += 8;
                    fieldLeft -= 8;
                }
                break;
            }
            x += 4 + fieldSize;
            left -= 4 + fieldSize;
        }
        char header[LocalHeaderSize];
        if (!readAt(read, fileSize, local, header, LocalHeaderSize) || u32(header) != LocalHeaderSignature)
            return fail(QStringLiteral("the local header of %1 is missing").arg(EscapedName(QString::fromUtf8(span.name))));
        // The name and extra lengths come from the local header, as they can differ from those in
        // the directory. A header at 0 with a 5-byte name and no extra field puts the data at 35;
        // 100 stored bytes then end at 135.
        const quint64 dataAt = local + quint64(LocalHeaderSize) + u16(header + 26) + u16(header + 28);
        if (dataAt > fileSize || stored > fileSize - dataAt)
            return fail(QStringLiteral("the data of %1 lies outside the file").arg(EscapedName(QString::fromUtf8(span.name))));
        span.begin = local;
        span.end = dataAt + stored;
        // This flag says that a data descriptor follows the data. Only its shortest form is
        // counted, so the 135 above becomes 147, cut at the end of the file.
        if (flags & 0x0008)
            span.end = std::min(span.end + DescriptorSize, fileSize);
        spans << span;
        at += recordSize;
    }
    return true;
}

std::pair<int, int> FindZipOverlap(const QList<TZipSpan> &spans)
{
    QList<int> order(spans.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return spans[a].begin < spans[b].begin; });
    int furthest = -1; // the entry that reaches furthest so far
    for (int i : order) {
        // Ranges are half-open: entries at 0-135 and 135-200 only touch and pass, while 0-135 and
        // 100-200 are reported, the earlier one first.
        if (furthest >= 0 && spans[i].begin < spans[furthest].end)
            return {furthest, i};
        if (furthest < 0 || spans[i].end > spans[furthest].end)
            furthest = i;
    }
    return {-1, -1};
}

bool CheckZipLayout(const TZipReader &read, quint64 fileSize, QList<TZipSpan> &spans, QString *error)
{
    if (!ReadZipSpans(read, fileSize, spans, error))
        return false;
    const auto [a, b] = FindZipOverlap(spans);
    if (a < 0)
        return true;
    if (error)
        *error = QStringLiteral("the entries %1 and %2 share their bytes")
                     .arg(EscapedName(QString::fromUtf8(spans[a].name)), EscapedName(QString::fromUtf8(spans[b].name)));
    return false;
}

QString EscapedName(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u == u'\n')
            out += u"\\n";
        else if (u == u'\r')
            out += u"\\r";
        else if (u == u'\t')
            out += u"\\t";
        else if (u < 0x20 || u == 0x7f)
            out += QStringLiteral("\\x%1").arg(unsigned(u), 2, 16, QLatin1Char('0'));
        else if (u == 0x85 || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\u%1").arg(unsigned(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}
