// The task list (10,000 tasks) and a history (100,000 records). Loading each is next to the time
// iconv takes to decode the same file from UTF-16; saving the list is next to iconv reading and
// encoding the same text into UTF-16 again piped into dd, which writes and syncs the bytes
// (conv=fsync). One run; "ratio" = ours / the neighbour.
#include "model/CommaText.h"
#include "model/Conversions.h"
#include "model/FTPAddress.h"
#include "model/History.h"
#include "model/StoredPassword.h"
#include "model/Task.h"
#include "model/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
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
    QString filledList;
    QString taskID = QStringLiteral("{6D1F0B36-2C4E-4F5B-9A0E-3B8E7C2D1A00}");

    Fixture()
    {
        qputenv("VW_IPC_DIR", dir.filePath(QStringLiteral("ipc")).toLocal8Bit());
        db = dir.filePath(QStringLiteral("DB"));
        QDir().mkpath(db);
        list = QDir(db).filePath(QStringLiteral("Main List.lst"));
        filledList = QDir(db).filePath(QStringLiteral("Filled List.lst"));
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

// A task as users fill them: the archive password, the passphrase and the impersonation password
// set, and a destination on an FTP server with its login and proxy passwords.
std::unique_ptr<TTask> filledTask(int n)
{
    auto t = sampleTask(n);
    t->ProtectArchive = true;
    t->Password = QStringLiteral("archive-pass-%1").arg(n);
    t->Encrypt = 1;
    t->Passphrase = QStringLiteral("a long passphrase for backup %1").arg(n);
    t->Impersonate = true;
    t->ImpersonateID = QStringLiteral("backup");
    t->ImpersonatePassword = QStringLiteral("run-as-%1").arg(n);
    TFTPAddress ftp;
    ftp.UserName = QStringLiteral("user%1").arg(n);
    ftp.Password = StorePassword(QStringLiteral("ftp-pass-%1").arg(n));
    ftp.Host = QStringLiteral("backup.example.net");
    ftp.WorkingDirectory = QStringLiteral("/backups/%1").arg(n);
    ftp.ProxyType = 2;
    ftp.ProxyHost = QStringLiteral("proxy.example.net");
    ftp.ProxyUserName = QStringLiteral("proxyuser");
    ftp.ProxyPassword = StorePassword(QStringLiteral("proxy-pass-%1").arg(n));
    t->Destination = ToCommaText({QStringLiteral("1,/mnt/backup/%TASKNAME"), QStringLiteral("2,") + ftp.EncodeAddress()});
    return t;
}

// The filled list's tasks as they were saved.
std::vector<TTask> &filledTasks()
{
    static std::vector<TTask> tasks;
    return tasks;
}

void writeFilledTaskList()
{
    static bool done = false;
    if (done)
        return;
    TFileTaskList list(fixture().db, fixture().filledList);
    for (int n = 0; n < 10000; ++n)
        filledTasks().push_back(*list.AddTask(filledTask(n)));
    list.SaveList();
    done = true;
}

// True when the list holds the filled tasks, every password included.
bool holdsFilledTasks(const TTaskList &list)
{
    const std::vector<TTask> &tasks = filledTasks();
    if (list.TaskCount() != int(tasks.size()))
        return false;
    for (int i = 0; i < list.TaskCount(); ++i)
        if (!(*list.TaskAt(i) == tasks[size_t(i)]))
            return false;
    return true;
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

// A shell command run three times: the best wall time and CPU time of the child; none when it fails.
Times commandTimes(const QByteArray &cmd)
{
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

// iconv decoding the file from UTF-16.
Times iconvTimes(const QString &path)
{
    return commandTimes("iconv -f UTF-16 -t UTF-8 '" + path.toLocal8Bit() + "' > /dev/null");
}

// iconv reading the file's text and encoding it again into UTF-16, and dd writing and syncing the
// bytes to a new file: what a save must do at least. None when the new file is not the same size.
Times encodeWriteSyncTimes(const QString &path)
{
    const QString out = path + QStringLiteral(".neighbour");
    const Times t = commandTimes("iconv -f UTF-16LE -t UTF-16LE '" + path.toLocal8Bit() + "' | dd of='"
                                 + out.toLocal8Bit() + "' bs=1M conv=fsync status=none");
    const bool same = QFileInfo(out).size() == QFileInfo(path).size();
    QFile::remove(out);
    return same ? t : Times{};
}

// Reports wall and CPU time per run, the neighbour's, and the ratios ours / the neighbour.
template <typename F>
void timed(benchmark::State &state, const Times &neighbour, const std::string &name, F body)
{
    Times ours;
    for (auto _ : state) {
        const double w = wallSeconds(), c = cpuSeconds(RUSAGE_SELF);
        body();
        ours.wall = std::min(ours.wall, wallSeconds() - w);
        ours.cpu = std::min(ours.cpu, cpuSeconds(RUSAGE_SELF) - c);
    }
    if (neighbour.wall >= 1e9)
        state.SkipWithError("the neighbour failed");
    state.counters["ms"] = ours.wall * 1000;
    state.counters["cpu_ms"] = ours.cpu * 1000;
    state.counters[name + "_ms"] = neighbour.wall * 1000;
    state.counters[name + "_cpu_ms"] = neighbour.cpu * 1000;
    state.counters["ratio"] = neighbour.wall > 0 ? ours.wall / neighbour.wall : 0;
    state.counters["cpu_ratio"] = neighbour.cpu > 0 ? ours.cpu / neighbour.cpu : 0;
}

template <typename F>
void timed(benchmark::State &state, const QString &file, F body)
{
    timed(state, iconvTimes(file), "iconv", body);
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
    if (!list.LoadList() || list.TaskCount() != 10000) {
        state.SkipWithError("load failed");
        return;
    }
    timed(state, encodeWriteSyncTimes(fixture().list), "encode_write_sync", [&] {
        if (!list.SaveList())
            state.SkipWithError("save failed");
    });
    TFileTaskList again(fixture().db, fixture().list);
    if (!again.LoadList() || again.TaskCount() != 10000)
        state.SkipWithError("the saved list does not read back");
}
BENCHMARK(BM_SaveList10000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same with tasks as users fill them: three passwords each, two more in the FTP destination.
void BM_LoadFilledList10000(benchmark::State &state)
{
    writeFilledTaskList();
    TFileTaskList list(fixture().db, fixture().filledList);
    timed(state, fixture().filledList, [&] {
        if (!list.LoadList() || list.TaskCount() != 10000)
            state.SkipWithError("load failed");
    });
    if (!holdsFilledTasks(list))
        state.SkipWithError("the list read is not the one saved");
    state.counters["file_MB"] = double(QFileInfo(fixture().filledList).size()) / 1e6;
}
BENCHMARK(BM_LoadFilledList10000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SaveFilledList10000(benchmark::State &state)
{
    writeFilledTaskList();
    TFileTaskList list(fixture().db, fixture().filledList);
    if (!list.LoadList() || list.TaskCount() != 10000) {
        state.SkipWithError("load failed");
        return;
    }
    timed(state, encodeWriteSyncTimes(fixture().filledList), "encode_write_sync", [&] {
        if (!list.SaveList())
            state.SkipWithError("save failed");
    });
    TFileTaskList again(fixture().db, fixture().filledList);
    if (!again.LoadList() || !holdsFilledTasks(again))
        state.SkipWithError("the saved list does not read back");
}
BENCHMARK(BM_SaveFilledList10000)->Unit(benchmark::kMillisecond)->Iterations(5);

// Where the save's time goes: building the file's bytes alone, without writing and syncing them.
void BM_EncodeList10000(benchmark::State &state)
{
    writeTaskList();
    TFileTaskList list(fixture().db, fixture().list);
    list.LoadList();
    std::vector<std::unique_ptr<TTask>> tasks = list.DetachTasks();
    const qint64 size = QFileInfo(fixture().list).size();
    timed(state, fixture().list, [&] {
        const auto bytes = EncodeTaskList(tasks);
        if (tasks.size() != 10000 || qint64(bytes.size()) != size)
            state.SkipWithError("not the list's bytes");
        benchmark::DoNotOptimize(bytes);
    });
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
    QFile written(copy);
    if (bytes.isEmpty() || !written.open(QIODevice::ReadOnly) || written.readAll() != bytes)
        state.SkipWithError("the copy does not hold the bytes");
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
