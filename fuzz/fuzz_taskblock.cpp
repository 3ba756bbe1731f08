// Reads arbitrary bytes as a task-list file. Writing the tasks read and reading them back must
// give the same blocks, whatever the file held.
#include "model/Task.h"
#include "model/TextFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList lines = DecodeTextLines(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    const auto tasks = ParseTaskList(lines);
    const QStringList written = SerializeTaskList(tasks);
    if (written.size() != qsizetype(tasks.size()) * TTask::BlockLines)
        std::abort();
    const auto again = ParseTaskList(DecodeTextLines(EncodeTextLines(written)));
    if (again.size() != tasks.size() || SerializeTaskList(again) != written) {
        std::fprintf(stderr, "task blocks changed on a second reading\n");
        std::abort();
    }
    return 0;
}
