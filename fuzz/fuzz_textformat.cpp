// Translated texts come from language files that anybody may write: filling one must never
// crash, hang or lose an argument, whatever its placeholders look like.
#include "model/TextFormat.h"

#include <QStringList>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Pattern and arguments separated by NUL bytes; the arguments alternate text and number.
    const QStringList parts = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)).split(QChar(0));
    const QString pattern = parts.value(0);
    QVariantList args;
    for (qsizetype i = 1; i < parts.size() && i < 8; ++i) {
        if (i % 2)
            args << parts.at(i);
        else
            args << parts.at(i).size() * 1000003LL - 7;
    }
    const QString out = FormatText(pattern, args, QLocale::c());
    bool valid = false;
    (void)PlaceholderKinds(pattern, &valid);

    // Without placeholders the text comes back as it stands (plus unused arguments).
    if (!pattern.contains(QLatin1Char('%')) && !out.startsWith(pattern))
        std::abort();
    // Without arguments every placeholder stays as written; only "%%" changes.
    if (args.isEmpty() && !pattern.contains(u"%%"_qs) && out != pattern)
        std::abort();
    return 0;
}
