// Restoring a 200 MB Zip archive with the decompressor's command-line form, next to `unzip` of
// the same archive in the same run ("ratio" = ours / unzip, best of three each; the first restore
// must hold exactly what unzip extracted). The archive
// holds 100 files of 2 MB: half of random bytes (stored as they are), half of text (deflated).
#include "model/CommaText.h"
#include "model/History.h"
#include "model/KesCommonW.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <zip.h>

namespace {

// Together these give 100 × 2,097,152 = 209,715,200 bytes of content. FileSize has to stay a
// multiple of 4, because the random files are filled as whole 32-bit words (524,288 of them each).
constexpr int FileCount = 100;
constexpr int FileSize = 2 * 1024 * 1024;

struct TSetup
{
    QTemporaryDir dir;
    QString archive;
    qint64 bytes = 0;
    // Stays false on the early return and when closing the archive fails, so the benchmarks test
    // it before they use the archive.
    bool ok = false;

    TSetup()
    {
        archive = dir.filePath(QStringLiteral("backup.zip"));
        int code = 0;
        zip_t *z = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        if (!z)
            return;
        // Keeps every file's bytes alive until zip_close(): libzip is given bare pointers and
        // reads the content only when it writes the archive. When the vector grows it moves the
        // QByteArray handles but not their heap buffers, so the pointers already handed over stay
        // valid.
        std::vector<QByteArray> data;
        // The fixed seed gives the same random bytes, and so the same archive content, on each run
        // of the program.
        QRandomGenerator gen(7);
        for (int i = 0; i < FileCount; ++i) {
            QByteArray d(FileSize, Qt::Uninitialized);
            if (i % 2 == 0) {
                gen.fillRange(reinterpret_cast<quint32 *>(d.data()), FileSize / 4);
            } else {
                const QByteArray line = QByteArray("line of a log file with a number ") + QByteArray::number(i) + '\n';
                // Repeats the line to the end of the file, cutting the last copy where it falls.
                // For i = 1 the line is 35 bytes, so byte 35 is again its first character.
                for (int at = 0; at < FileSize; ++at)
                    d[at] = line[at % line.size()];
            }
            data.push_back(d);
            // The final 0 tells libzip not to free the buffer, which remains owned by data.
            zip_source_t *s = zip_source_buffer(z, data.back().constData(), zip_uint64_t(FileSize), 0);
            const zip_int64_t idx = zip_file_add(z, QStringLiteral("data/f%1.bin").arg(i).toUtf8().constData(), s, 0);
            zip_set_file_compression(z, zip_uint64_t(idx), i % 2 == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 6);
            bytes += FileSize;
        }
        // The compressing and writing happen here, while data is still in scope.
        ok = zip_close(z) == 0;
    }

    // Seconds one run takes; -1 when it failed.
    static double timed(const QString &program, const QStringList &args)
    {
        QProcess p;
        QElapsedTimer t;
        t.start();
        p.start(program, args);
        // Allows ten minutes. A program that cannot be started, crashes or exits with a code other
        // than 0 gives -1, which callers must sort out before std::min, where it would win as the
        // best time.
        if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().left(2000).constData());
            return -1;
        }
        // The time runs from before the launch to after the exit, so process start-up is part of
        // each figure.
        return double(t.nsecsElapsed()) / 1e9;
    }
};

// Counts files at any depth, but not folders. A root that does not exist gives 0.
qint64 FileCountBelow(const QString &root)
{
    qint64 n = 0;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

// Looks up each file of b under the same relative path in a and compares the bytes. Extra files in
// a are caught only by the counts at the end. Two empty trees are equal, which is why callers also
// check for FileCount files.
bool SameTree(const QString &a, const QString &b)
{
    QDirIterator it(b, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString theirs = it.next();
        QFile x(a + u'/' + QDir(b).relativeFilePath(theirs)), y(theirs);
        // Equal sizes are needed before the loop below, which stops at the end of y and would not
        // notice a longer x.
        if (!x.open(QIODevice::ReadOnly) || !y.open(QIODevice::ReadOnly) || x.size() != y.size())
            return false;
        // Compares 1 MiB at a time, so a 2 MiB file takes two rounds and is never held whole in
        // memory.
        while (!y.atEnd())
            if (x.read(1 << 20) != y.read(1 << 20))
                return false;
    }
    return FileCountBelow(a) == FileCountBelow(b);
}

TSetup &Shared()
{
    // Built on the first call and then used by all the benchmarks, so the archive is made once.
    // Callers fetch it before their timing loop. The temporary folder goes when the program exits.
    static TSetup s;
    return s;
}

void BM_RestoreZip(benchmark::State &state)
{
    TSetup &s = Shared();
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    if (!s.ok || unzip.isEmpty()) {
        state.SkipWithError(!s.ok ? "the archive could not be made" : "unzip is not installed");
        return;
    }
    const QString ours = QStringLiteral(VW_BENCH_BIN_DIR "/VWDecompressor");
    double best = 1e9, bestUnzip = 1e9;
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            const QString a = s.dir.filePath(QStringLiteral("ours%1").arg(i));
            const QString b = s.dir.filePath(QStringLiteral("unzip%1").arg(i));
            const double x = TSetup::timed(ours, {s.archive, QStringLiteral("--to"), a});
            const double y = TSetup::timed(unzip, {QStringLiteral("-q"), QStringLiteral("-o"), s.archive, QStringLiteral("-d"), b});
            // Both wrote the same files with the same bytes, all of them.
            if (x >= 0 && y >= 0 && (i == 0 && (!SameTree(a, b) || FileCountBelow(a) != FileCount))) {
                state.SkipWithError("the restore does not hold what unzip extracted");
                return;
            }
            // Removed before the failure check, so a failed run leaves no partial tree behind, and
            // at most one pair of restored trees is on disk at a time.
            QDir(a).removeRecursively();
            QDir(b).removeRecursively();
            if (x < 0 || y < 0) {
                state.SkipWithError("a restore failed");
                return;
            }
            best = std::min(best, x);
            bestUnzip = std::min(bestUnzip, y);
        }
    }
    state.counters["MB"] = double(s.bytes) / 1e6;
    state.counters["ours_ms"] = best * 1000;
    state.counters["unzip_ms"] = bestUnzip * 1000;
    state.counters["ratio"] = best / bestUnzip;
}
// The framework's own time covers both programs, the comparison and the removals; the counters
// hold the separate figures.
BENCHMARK(BM_RestoreZip)->Iterations(1)->Unit(benchmark::kMillisecond);

// A backup of the history restored with --record: the same archive as a Zip backup next to
// `unzip`, and its files as a plain-copy backup next to `cp -a` of the backup's folder.
struct TRecordSetup
{
    QString db, task, zipID, copiesID, copies;
    bool ok = false;

    explicit TRecordSetup(TSetup &s)
    {
        db = s.dir.filePath(QStringLiteral("DB"));
        copies = s.dir.filePath(QStringLiteral("copies"));
        task = NewID();
        QDir().mkpath(db);
        // The copies: the archive's files in a backup folder.
        const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
        // Here timed() only runs the program and reports failure; the seconds are not used. The
        // entries are named data/f0.bin and so on, so the files land in copies/data.
        if (unzip.isEmpty() || TSetup::timed(unzip, {QStringLiteral("-q"), s.archive, QStringLiteral("-d"), copies}) < 0)
            return;
        QStringList files;
        QDirIterator it(copies, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << MakeLocationItem(0, it.next());
        // Builds both kinds of backup: compression 1 has the archive as its one produced file, 0
        // has the 100 copied files. The destination is the folder that holds them.
        auto record = [&](int compression, const QStringList &produced) {
            TBackup b;
            b.TaskID = task;
            b.Sources = ToCommaText({MakeLocationItem(1, QStringLiteral("/nowhere/data"))});
            b.Destination = MakeLocationItem(1, compression ? QFileInfo(s.archive).path() : copies);
            b.Compression = compression;
            b.Files = ToCommaText(produced);
            b.BackupTime = b.NextDueTime = 46000;
            return b;
        };
        const TBackup zip = record(1, {MakeLocationItem(0, s.archive)});
        const TBackup copy = record(0, files);
        // The IDs are read from the same objects that are serialized below, since --record has to
        // find them in the history.
        zipID = zip.BackupID;
        copiesID = copy.BackupID;
        ok = WriteHistory(db, task, {zip.Serialize(), copy.Serialize()});
    }
};

void recordRun(benchmark::State &state, bool zip)
{
    TSetup &s = Shared();
    // Built by whichever record benchmark runs first and reused by the other; both pass the same
    // Shared() object.
    static TRecordSetup r(s);
    const QString neighbour = QStandardPaths::findExecutable(zip ? QStringLiteral("unzip") : QStringLiteral("cp"));
    if (!s.ok || !r.ok || neighbour.isEmpty()) {
        state.SkipWithError("the backups could not be made");
        return;
    }
    const QString ours = QStringLiteral(VW_BENCH_BIN_DIR "/VWDecompressor");
    const QString history = HistoryFilePath(r.db, r.task);
    double best = 1e9, bestNeighbour = 1e9;
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            const QString a = s.dir.filePath(QStringLiteral("rec%1").arg(i));
            const QString b = s.dir.filePath(QStringLiteral("neighbour%1").arg(i));
            const double x = TSetup::timed(ours, {QStringLiteral("--record"), history, zip ? r.zipID : r.copiesID, QStringLiteral("--to"), a});
            const double y = zip ? TSetup::timed(neighbour, {QStringLiteral("-q"), QStringLiteral("-o"), s.archive, QStringLiteral("-d"), b})
                                 : TSetup::timed(neighbour, {QStringLiteral("-a"), r.copies, b});
            // Unlike BM_RestoreZip, this checks each of the three runs. A failed run stops the
            // test at the first conditions, before any tree is read.
            const bool same = x >= 0 && y >= 0 && SameTree(a, b) && FileCountBelow(a) == FileCount;
            QDir(a).removeRecursively();
            // This matters for cp as well as for space: cp -a makes b a copy of the folder only
            // while b does not exist. With b left over, the files would land in b/copies/data and
            // SameTree would fail.
            QDir(b).removeRecursively();
            if (!same) {
                state.SkipWithError("the restore does not hold what its neighbour wrote");
                return;
            }
            best = std::min(best, x);
            bestNeighbour = std::min(bestNeighbour, y);
        }
    }
    // What starting the program costs alone: a backup the history does not hold.
    double start = 1e9;
    // Measured without timed(), which would turn a non-zero exit code into -1. The result shows
    // how much of ours_ms is start-up rather than restoring.
    for (int i = 0; i < 3; ++i) {
        QProcess p;
        QElapsedTimer t;
        t.start();
        p.start(ours, {QStringLiteral("--record"), history, QStringLiteral("{none}"), QStringLiteral("--to"), s.dir.filePath(QStringLiteral("none"))});
        p.waitForFinished(60000);
        start = std::min(start, double(t.nsecsElapsed()) / 1e9);
    }
    state.counters["ours_ms"] = best * 1000;
    state.counters["ours_start_ms"] = start * 1000;
    state.counters[zip ? "unzip_ms" : "cp_ms"] = bestNeighbour * 1000;
    state.counters["ratio"] = best / bestNeighbour;
}

void BM_RestoreRecordZip(benchmark::State &state)
{
    recordRun(state, true);
}
BENCHMARK(BM_RestoreRecordZip)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RestoreRecordCopies(benchmark::State &state)
{
    recordRun(state, false);
}
BENCHMARK(BM_RestoreRecordCopies)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Created before the benchmarks run and kept until they end, as they use QProcess throughout.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
