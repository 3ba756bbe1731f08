/*
 * Treats a block as an array of UTF-16 units and keeps every access within the given byte size.
 */
#include "link/SharedBlock.h"

#include <cstring>

QString ReadBlockText(const void *data, std::size_t size)
{
    if (!data)
        return {};
    const auto *units = static_cast<const char16_t *>(data);
    // Rounds down, so an odd last byte is never read: 7 bytes give 3 units.
    const std::size_t capacity = size / sizeof(char16_t);
    std::size_t n = 0;
    while (n < capacity && units[n] != 0)
        ++n;
    return QString::fromUtf16(units, static_cast<qsizetype>(n));
}

bool WriteBlockText(void *data, std::size_t size, QStringView text)
{
    // Counts the terminator: three characters need 4 units, 8 bytes, so a 6-byte block is refused
    // untouched.
    const std::size_t units = static_cast<std::size_t>(text.size()) + 1;
    if (!data || units * sizeof(char16_t) > size)
        return false;
    auto *out = static_cast<char16_t *>(data);
    if (!text.isEmpty())
        std::memcpy(out, text.utf16(), static_cast<std::size_t>(text.size()) * sizeof(char16_t));
    out[text.size()] = 0;
    return true;
}

void ClearBlockText(void *data, std::size_t size)
{
    if (data && size >= sizeof(char16_t))
        *static_cast<char16_t *>(data) = 0;
}
