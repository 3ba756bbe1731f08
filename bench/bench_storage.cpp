// The task list (10,000 tasks) and a history (100,000 records): loading and saving, each next to
// the time iconv takes to decode the same file from UTF-16 in one run ("ratio" = ours / iconv).
#include "model/CommaText.h"
#include "model/Conversions.h"
#include "model/History.h"
#include "model/Task.h"
#include "model/TextFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <sys/resource.h>

namespace {

class TFileTaskList : public TTaskList
{
public:
    TFileTaskList(const QString &db, const QString &path) : TTaskList(db, QString()), m_path(path) {}
    QString TaskListPath() const override { return m_path; }

private:
    QString m_path;
};

struct Fixture
{
    QTemporaryDir dir;
    QString db;
    QString list;
    QString taskID = QStringLiteral("{6D1F0B36-2C4E-4F5B-9A0E-3B8E7C2D1A00}");

    Fixture()
    {
        qputenv("VW_IPC_DIR", dir.filePath(QStringLiteral("ipc")).toLocal8Bit());
        db = dir.filePath(QStringLiteral("DB"));
        QDir().mkpath(db);
        list = QDir(db).filePath(QStringLiteral("Main List.lst"));
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

// A task as the editor leaves it: locations, a schedule, masks, an event, one password.
std::unique_ptr<TTask> sampleTask(int n)
{
    auto t = std::make_unique<TTask>();
    t->Name = QStringLiteral("Backup of project %1").arg(n);
    t->ID = NewID();
    t->IncludeSubdirectories = true;
    t->BackupType = n % 3;
    t->Source = ToCommaText({QStringLiteral("1,/home/user/projects/project %1").arg(n),
                             QStringLiteral("0,/home/user/notes/%1.txt").arg(n)});
    t->Destination = ToCommaText({QStringLiteral("1,/mnt/backup/%TASKNAME")});
    t->ScheduleType = 2;
    t->DateTime = 45000.5 + n;
    t->DayOfTheWeek = QStringLiteral("1,3,5");
    t->Compress = 1;
    t->ProtectArchive = n % 2 == 0;
    t->Password = n % 2 == 0 ? QStringLiteral("archive-pass-%1").arg(n) : QString();
    t->IncludeMasks = QStringLiteral("*.doc,*.odt,*.txt");
    t->ExcludeMasks = QStringLiteral("*.tmp");
    t->BeforeBackupEvents = ToCommaText({QStringLiteral("PAUSE,5,")});
    return t;
}

void writeTaskList()
{
    static bool done = false;
    if (done)
        return;
    TFileTaskList list(fixture().db, fixture().list);
    for (int n = 0; n < 10000; ++n)
        list.AddTask(sampleTask(n));
    list.SaveList();
    done = true;
}

QString historyPath()
{
    return HistoryFilePath(fixture().db, fixture().taskID);
}

void writeHistory()
{
    static bool done = false;
    if (done)
        return;
    QStringList lines;
    for (int n = 0; n < 100000; ++n) {
        TBackup b;
        b.TaskID = fixture().taskID;
        b.EngineText = QStringLiteral("Backup %1 done").arg(n);
        b.Sources = ToCommaText({QStringLiteral("1,/home/user/projects")});
        b.Destination = QStringLiteral("1,/mnt/backup");
        b.BackupType = n % 3;
        b.ScheduleType = 2;
        b.Compression = 1;
        b.Parked = n % 50 == 0;
        b.Files = ToCommaText({QStringLiteral("0,/mnt/backup/projects %1.zip").arg(n)});
        b.BackupTime = 45000.0 + n / 24.0;
        b.NextDueTime = b.BackupTime + 1;
        lines.append(b.Serialize());
    }
    WriteHistory(fixture().db, fixture().taskID, lines);
    done = true;
}

double cpuSeconds(int who)
{
    rusage u {};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Times
{
    double wall = 1e9;
    double cpu = 1e9;
};

// One run of iconv decoding the file (best of three): wall time and the CPU time of the child.
Times iconvTimes(const QString &path)
{
    const QByteArray cmd = "iconv -f UTF-16 -t UTF-8 '" + path.toLocal8Bit() + "' > /dev/null";
    Times best;
    for (int i = 0; i < 3; ++i) {
        const double w = wallSeconds(), c = cpuSeconds(RUSAGE_CHILDREN);
        if (std::system(cmd.constData()) != 0)
            return {};
        best.wall = std::min(best.wall, wallSeconds() - w);
        best.cpu = std::min(best.cpu, cpuSeconds(RUSAGE_CHILDREN) - c);
    }
    return best;
}

// Reports wall and CPU time per run, iconv's, and the ratios ours / iconv.
template <typename F>
void timed(benchmark::State &state, const QString &file, F body)
{
    Times ours;
    for (auto _ : state) {
        const double w = wallSeconds(), c = cpuSeconds(RUSAGE_SELF);
        body();
        ours.wall = std::min(ours.wall, wallSeconds() - w);
        ours.cpu = std::min(ours.cpu, cpuSeconds(RUSAGE_SELF) - c);
    }
    const Times iconv = iconvTimes(file);
    state.counters["ms"] = ours.wall * 1000;
    state.counters["cpu_ms"] = ours.cpu * 1000;
    state.counters["iconv_ms"] = iconv.wall * 1000;
    state.counters["iconv_cpu_ms"] = iconv.cpu * 1000;
    state.counters["ratio"] = iconv.wall > 0 ? ours.wall / iconv.wall : 0;
    state.counters["cpu_ratio"] = iconv.cpu > 0 ? ours.cpu / iconv.cpu : 0;
}

void BM_LoadList10000(benchmark::State &state)
{
    writeTaskList();
    TFileTaskList list(fixture().db, fixture().list);
    timed(state, fixture().list, [&] {
        if (!list.LoadList() || list.TaskCount() != 10000)
            state.SkipWithError("load failed");
    });
}
BENCHMARK(BM_LoadList10000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SaveList10000(benchmark::State &state)
{
    writeTaskList();
    TFileTaskList list(fixture().db, fixture().list);
    list.LoadList();
    timed(state, fixture().list, [&] {
        if (!list.SaveList())
            state.SkipWithError("save failed");
    });
}
BENCHMARK(BM_SaveList10000)->Unit(benchmark::kMillisecond)->Iterations(5);

// Where the save's time goes: building the file's bytes alone, without writing and syncing them.
void BM_EncodeList10000(benchmark::State &state)
{
    writeTaskList();
    TFileTaskList list(fixture().db, fixture().list);
    list.LoadList();
    std::vector<std::unique_ptr<TTask>> tasks = list.DetachTasks();
    timed(state, fixture().list, [&] { benchmark::DoNotOptimize(EncodeTaskList(tasks)); });
}
BENCHMARK(BM_EncodeList10000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same bytes written to a new file and synced, as every save must (no encoding).
void BM_WriteSyncedList10000(benchmark::State &state)
{
    writeTaskList();
    QFile file(fixture().list);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    const QString copy = fixture().list + u".copy";
    timed(state, fixture().list, [&] {
        if (!WriteFileAtomic(copy, bytes))
            state.SkipWithError("write failed");
    });
}
BENCHMARK(BM_WriteSyncedList10000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LoadHistory100000(benchmark::State &state)
{
    writeHistory();
    TBackupList history;
    timed(state, historyPath(), [&] {
        history.Load(fixture().db, fixture().taskID);
        if (history.Count() != 100000)
            state.SkipWithError("load failed");
    });
}
BENCHMARK(BM_LoadHistory100000)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
