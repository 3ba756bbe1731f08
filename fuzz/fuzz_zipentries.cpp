// Reads arbitrary bytes as a Zip archive's layout and checks its entry names, as the
// decompressor does before it writes anything. Spans lie inside the file; an overlap is
// reported exactly when two entries share bytes; a name accepted below the folder has no part
// that is empty, "." or "..", and no escaped name holds a line break.
#include "RestoreSource.h"
#include "ZipLayout.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void checkName(const QString &name)
{
    QStringList parts;
    if (TRestoreSource::SafeParts(name, parts))
        for (const QString &p : parts)
            if (p.isEmpty() || p == QLatin1String(".") || p == QLatin1String("..") || p.contains(QLatin1Char('/'))
                || p.contains(QLatin1Char('\\')))
                std::abort();
    const QString shown = EscapedName(name);
    if (shown.contains(QLatin1Char('\n')) || shown.contains(QLatin1Char('\r')))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const TZipReader read = [&](quint64 at, char *out, qint64 n) -> qint64 {
        if (at > size || n < 0)
            return -1;
        const qint64 got = std::min<qint64>(n, qint64(size - at));
        std::memcpy(out, data + at, size_t(got));
        return got;
    };
    QList<TZipSpan> spans;
    QString error;
    if (ReadZipSpans(read, size, spans, &error)) {
        for (const TZipSpan &s : spans) {
            if (s.begin >= s.end || s.end > size)
                std::abort();
            checkName(QString::fromUtf8(s.name));
        }
        const auto [a, b] = FindZipOverlap(spans);
        bool overlap = false;
        for (qsizetype i = 0; i < spans.size() && spans.size() <= 200; ++i)
            for (qsizetype j = i + 1; j < spans.size(); ++j)
                overlap = overlap || (spans[i].begin < spans[j].end && spans[j].begin < spans[i].end);
        if (a >= 0 && !(spans[a].begin < spans[b].end && spans[b].begin < spans[a].end))
            std::abort();
        if (spans.size() <= 200 && overlap != (a >= 0))
            std::abort();
    } else if (error.isEmpty() || error.contains(QLatin1Char('\n'))) {
        std::abort();
    }
    checkName(QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
