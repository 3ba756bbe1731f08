// Feeds arbitrary bytes to the reply reader in arbitrary pieces. Every reply taken must have a
// three-digit code, and the buffer must shrink with every reply taken, so that no input makes
// the reader loop or grow.
#include "net/FtpClient.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t piece = 1 + data[0] % 64;
    QByteArray buffer;
    for (size_t at = 1; at < size; at += piece) {
        buffer.append(reinterpret_cast<const char *>(data) + at, qsizetype(std::min(piece, size - at)));
        vw::net::FtpReply reply;
        while (true) {
            const qsizetype before = buffer.size();
            if (!vw::net::TakeReply(buffer, &reply))
                break;
            if (reply.code < 100 || reply.code > 599 || buffer.size() >= before)
                std::abort();
        }
    }
    QString host;
    quint16 port = 0;
    const QString text = QString::fromUtf8(buffer);
    if (vw::net::ParsePassiveReply(text, &host, &port) && port == 0)
        std::abort();
    if (vw::net::ParseExtendedPassiveReply(text, &port) && port == 0)
        std::abort();
    return 0;
}
