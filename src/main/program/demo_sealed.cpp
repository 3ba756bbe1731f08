// Makes an encrypted Zip backup of a folder with the engine's own backup job, for the pictures of
// scripts/screenshot.sh: DESTINATION/Backup.zip.vwenc, encrypted with PASSPHRASE.
// Usage: VWDemoSealed SOURCE_FOLDER DESTINATION_FOLDER PASSPHRASE
#include "engine/BackupJob.h"
#include "engine/EngineLog.h"
#include "engine/EventRunner.h"
#include "model/CommaText.h"
#include "model/KesCommonW.h"
#include "model/Task.h"

#include <QCoreApplication>
#include <QDir>

#include <atomic>
#include <cstdio>

namespace {

// The job reports to no one: there is no interface here.
class TQuietSink : public vw::engine::IProgressSink, public vw::engine::IEventHost
{
public:
    // Each request is answered at once, so a job that asks something cannot hang here: SendRequest
    // refuses, and WaitForUiResponse returns a filled optional holding 0, not an empty one.
    void Progress(const QString &, const QString &, int, int, int) override {}
    bool SendRequest(int, const QString &, const QString &, QString *) override { return false; }
    std::optional<int> WaitForUiResponse() override { return 0; }
    void Progress(int, const QString &) override {}
    int CloseProgram(const QString &, bool) override { return 0; }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // The program's own name counts as argument 0, so three real arguments make four.
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: VWDemoSealed SOURCE_FOLDER DESTINATION_FOLDER PASSPHRASE\n");
        return 2;
    }
    const QString destination = QDir(args.at(2)).absolutePath();
    const QString work = destination + QStringLiteral("/.demo");
    // mkpath creates missing parents too, so this one call also makes the destination and the
    // .demo folder that the log and the options use.
    QDir().mkpath(work + QStringLiteral("/temp"));
    vw::engine::TEngineOptions options;
    options.dbFolder = work;
    options.parkFirstBackup = false;
    options.temporaryFolder = work + QStringLiteral("/temp");
    vw::engine::TEngineLog log(work);
    TQuietSink sink;
    std::atomic_bool abort{false};
    TTask task;
    task.Name = QStringLiteral("Demo sealed");
    task.ID = NewID();
    task.IncludeSubdirectories = true;
    task.Source = ToCommaText({MakeLocationItem(1, QDir(args.at(1)).absolutePath())});
    task.Destination = ToCommaText({MakeLocationItem(1, destination)});
    task.ScheduleType = 6;
    task.Compress = 1;
    task.Encrypt = 2;
    task.Passphrase = args.at(3);
    // The runner and the job share one set of options, log, sink and abort flag. These are
    // declared first because locals are destroyed in reverse order, so they outlive both.
    vw::engine::TEventRunner events(options, log, sink, abort);
    vw::engine::TBackupJob job(task, options, log, sink, events, abort);
    vw::engine::TPowerRequest power;
    const vw::engine::TJobResult r = job.Run(power);
    // Removed before the result is looked at, so a failed run leaves no work folder behind either.
    QDir(work).removeRecursively();
    // A job that ran to its end but counted errors is a failure too.
    if (r.failed || r.aborted || r.errors != 0) {
        std::fprintf(stderr, "the encrypted backup failed\n");
        return 1;
    }
    // The path is put together here and not taken from the job's result, so it has to follow the
    // file name the engine gives.
    std::printf("%s\n", qPrintable(destination + QStringLiteral("/Backup.zip.vwenc")));
    return 0;
}
