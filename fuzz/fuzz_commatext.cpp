// Reads arbitrary text as a comma text, writes the list back and reads it again: the second
// reading must give the same list.
#include "model/CommaText.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString text(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
    for (size_t i = 0; i + 1 < size; i += 2)
        text[static_cast<qsizetype>(i / 2)] = QChar(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));

    const QStringList items = FromCommaText(text);
    const QString written = ToCommaText(items);
    const QStringList again = FromCommaText(written);
    if (again != items) {
        std::fprintf(stderr, "round trip changed the list: %lld items became %lld\n",
                     static_cast<long long>(items.size()), static_cast<long long>(again.size()));
        std::abort();
    }
    return 0;
}
