// Everything the engine can send the interface: pipe records, block contents, status batches,
// log batches and command batches.
#include "link/EngineCommands.h"
#include "link/EngineOwner.h"
#include "link/InfoReader.h"
#include "link/KesPipesW.h"
#include "link/OwnerCall.h"
#include "link/SharedBlock.h"
#include "model/CommaText.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

class TNullOwner : public IEngineOwner
{
public:
    void EnginePresent() override {}
    void EngineAbsent() override {}
    void BackupStarted() override { ++depth; }
    void BackupFinished() override { --depth; }
    void ShowProgress(const QString &task, const QString &text, int, int, int) override { sink += task.size() + text.size(); }
    void CloseRequest() override {}
    void RunRequest(const QString &, const QString &) override {}
    void RunAndWaitRequest(const QString &, const QString &, TRequestDone done) override { done(); }
    void CloseWindowRequest(const QString &, bool) override {}
    void WriteLogLine(const QString &line, bool) override { sink += line.size(); }
    qsizetype sink = 0;
    int depth = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A pipe record: the input padded or cut to the record's size.
    TPipeRecord record{};
    std::memcpy(record.data(), data, std::min(size, record.size()));
    QString text;
    quint8 kind = 0;
    DecodePipeRecord(record.data(), text, kind);
    if (text.size() > PipeMaxTextLength)
        __builtin_trap();

    // A block: the input as it lies in shared memory.
    const QString block = ReadBlockText(data, size);

    // Status and command batches, through the same code as the readers (calls on this thread).
    TNullOwner owner;
    TOwnerCall call;
    TStatusDispatcher dispatcher(&owner, &call);
    dispatcher.ReportPresence(true);
    dispatcher.HandleBatch(block);
    dispatcher.HandleBatch(text);
    if (owner.depth < 0 || owner.depth > 1)
        __builtin_trap();
    const QList<TEngineCommand> commands = DecodeCommandBatch(block);
    QStringList again;
    for (const TEngineCommand &c : commands)
        again.append(EncodeEngineCommand(c.Word, c.P1, c.P2, c.P3));
    if (DecodeCommandBatch(EncodeCommandBatch(again)) != commands)
        __builtin_trap();
    return 0;
}
