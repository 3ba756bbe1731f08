// Reads arbitrary bytes as a history file. Once written by the program, a history must read back
// to the same lines.
#include "model/History.h"
#include "model/TextFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList lines = DecodeTextLines(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    TBackupList list;
    list.FromLines(lines);
    if (list.Count() != lines.size())
        std::abort();
    const QStringList written = list.ToLines();
    TBackupList again;
    again.FromLines(DecodeTextLines(EncodeTextLines(written)));
    if (again.ToLines() != written) {
        std::fprintf(stderr, "history records changed on a second reading\n");
        std::abort();
    }
    // Single records: a line that parses is kept by a second round.
    for (const QString &line : lines) {
        TBackup b(QStringLiteral("{X}"));
        if (b.Parse(line)) {
            TBackup c(QStringLiteral("{Y}"));
            if (!c.Parse(b.Serialize()) || c.Serialize() != b.Serialize())
                std::abort();
        }
    }
    return 0;
}
