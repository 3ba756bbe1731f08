// Parses arbitrary text as an FTP address string. A string that parses must encode to one that
// parses to the same record; one that does not must leave the record untouched.
#include "model/FTPAddress.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    TFTPAddress a;
    const TFTPAddress fresh = a;
    if (!a.ParseAddress(text)) {
        if (!(a == fresh))
            std::abort();
        return 0;
    }
    const QString encoded = a.EncodeAddress();
    TFTPAddress b;
    if (!b.ParseAddress(encoded) || !(b == a) || b.EncodeAddress() != encoded)
        std::abort();
    (void)a.DisplayText();
    return 0;
}
