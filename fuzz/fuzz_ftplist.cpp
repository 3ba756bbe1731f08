// Parses arbitrary text as LIST and MLSD lines. A parsed entry always has a name, and no name
// holds a line break.
#include "net/FtpClient.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        vw::net::FtpEntry entry;
        if (vw::net::ParseListLine(line, &entry) && (entry.name.isEmpty() || entry.name.contains(QLatin1Char('\n'))))
            std::abort();
        vw::net::FtpEntry machine;
        if (vw::net::ParseMlsdLine(line, &machine) && machine.name.isEmpty())
            std::abort();
    }
    return 0;
}
