// Reads arbitrary bytes as a task list of any of the three versions. Every block is either a
// task, dropped or skipped for want of a name; every task read has a name and survives being
// written as a block of this version and read back.
#include "model/Task.h"
#include "model/TextFile.h"
#include "task/interface_Importer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // Check values of the documented form (38 characters in GUID form with braces).
    TImporter importer(QStringLiteral("{00000000-1111-2222-3333-444444444444}"),
                       QStringLiteral("{55555555-6666-7777-8888-999999999999}"));
    const int format = importer.Parse(bytes);
    if (format != 0 && format != 6 && format != 7 && format != 8)
        std::abort();
    const qsizetype lines = DecodeTextLines(bytes).size();
    if (importer.TaskCount() + importer.DroppedBlocks() + importer.NamelessBlocks() > lines) {
        std::fprintf(stderr, "more blocks than lines\n");
        std::abort();
    }
    if (format == 0 && importer.TaskCount() != 0)
        std::abort();
    // The tasks as written to a list and read back: the same blocks.
    std::vector<std::unique_ptr<TTask>> tasks;
    importer.TakeTasks(tasks);
    for (const auto &t : tasks)
        if (t->Name.trimmed().isEmpty())
            std::abort();
    const QStringList written = SerializeTaskList(tasks);
    const auto again = ParseTaskList(DecodeTextLines(EncodeTextLines(written)));
    if (again.size() != tasks.size() || SerializeTaskList(again) != written) {
        std::fprintf(stderr, "imported tasks changed on a second reading\n");
        std::abort();
    }
    return 0;
}
