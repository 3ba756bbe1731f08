// Uploading 200 files of 128 KiB to a local FTP server (pyftpdlib on 127.0.0.1) with the
// program's FTP client, next to Python's ftplib doing the same in the same run ("ratio" = ours /
// ftplib, best of three each), and one upload with the speed limit on next to the time the limit
// implies ("limited" must be at least "floor").
#include "net/FtpClient.h"
#include "support/PythonPeer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr int FileCount = 200;
constexpr int FileSize = 128 * 1024;

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Holds the local files, the server and its home folder for both benchmarks. Members are destroyed
// in reverse order, so the server goes before the folder it was given.
struct TSetup
{
    QTemporaryDir local;
    QTemporaryDir home;
    PythonPeer server;
    // Turns true only when all files were written and the server started; an early return leaves
    // it false.
    bool ok = false;

    TSetup()
    {
        QByteArray fill(FileSize, 'f');
        for (int i = 0; i < FileCount; ++i) {
            // Changes one byte per file and keeps the earlier changes, so file27 starts with a to
            // z, then a and b.
            fill[i % FileSize] = char('a' + i % 26);
            QFile f(local.filePath(QStringLiteral("file%1.bin").arg(i)));
            if (!f.open(QIODevice::WriteOnly) || f.write(fill) != fill.size())
                return;
        }
        QString error;
        ok = server.Start(QStringLiteral("ftp_server.py"), {QStringLiteral("--home"), home.path()}, &error);
        if (!ok)
            fprintf(stderr, "%s\n", qPrintable(error));
    }

    // Returned by value, so a caller can switch on the speed limit without affecting other runs.
    // The port is known only once the server has started.
    vw::net::FtpSettings Settings() const
    {
        vw::net::FtpSettings s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = server.Port();
        s.user = QStringLiteral("anna");
        s.password = QStringLiteral("secret");
        s.passive = true;
        return s;
    }

    // Seconds for ours to send every file into `folder`; negative on failure.
    double Ours(const QString &folder, vw::net::FtpSettings s, int count = FileCount)
    {
        // Connecting, making the folder and disconnecting all count, as they do in the Python
        // script, whose clock also starts before its connection and stops after quit.
        const double start = now();
        vw::net::FtpClient client(s);
        if (!client.Connect())
            return -1;
        client.MakeDirectory(folder);
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("file%1.bin").arg(i);
            if (!client.UploadFile(local.filePath(name), folder + QLatin1Char('/') + name))
                return -1;
        }
        client.Disconnect();
        return now() - start;
    }

    // Seconds Python's ftplib reports for the same (timed inside, without its start-up).
    double Ftplib(const QString &folder)
    {
        // QString::arg replaces only a percent sign followed by a digit, so %1 becomes 200 while
        // Python's own %d and %s stay as they are.
        const QString script = QStringLiteral(
            "import ftplib, os, sys, time\n"
            "src, port, folder = sys.argv[1], int(sys.argv[2]), sys.argv[3]\n"
            "t = time.monotonic()\n"
            "f = ftplib.FTP()\n"
            "f.connect('127.0.0.1', port)\n"
            "f.login('anna', 'secret')\n"
            "f.set_pasv(True)\n"
            "f.mkd(folder)\n"
            "for i in range(%1):\n"
            "    with open(os.path.join(src, 'file%d.bin' % i), 'rb') as fp:\n"
            "        f.storbinary('STOR %s/file%d.bin' % (folder, i), fp)\n"
            "f.quit()\n"
            "print(time.monotonic() - t)\n").arg(FileCount);
        QProcess py;
        // With -c, sys.argv[0] is "-c", so these three arrive as argv[1] to argv[3].
        py.start(PythonPeer::Interpreter(), {QStringLiteral("-c"), script, local.path(),
                                             QString::number(server.Port()), folder});
        if (!py.waitForFinished(120000) || py.exitCode() != 0)
            return -1;
        return py.readAllStandardOutput().trimmed().toDouble();
    }
};

// Whichever benchmark runs first starts the server; the other reuses it.
TSetup &setup()
{
    static TSetup s;
    return s;
}

void BM_FtpUpload(benchmark::State &state)
{
    TSetup &s = setup();
    if (!s.ok) {
        state.SkipWithError("the FTP server did not start (python3-pyftpdlib)");
        return;
    }
    double ours = 1e9, theirs = 1e9;
    int run = 0;
    for (auto _ : state) {
        // run gives every upload a new folder (/ours0, /py0, then /ours1, /py1), so no client
        // meets files from an earlier round. The framework's own time covers both clients, so the
        // counters hold the comparison.
        for (int i = 0; i < 3; ++i, ++run) {
            const double a = s.Ours(QStringLiteral("/ours%1").arg(run), s.Settings());
            const double b = s.Ftplib(QStringLiteral("/py%1").arg(run));
            if (a < 0 || b < 0) {
                state.SkipWithError("an upload failed");
                return;
            }
            ours = std::min(ours, a);
            theirs = std::min(theirs, b);
        }
    }
    state.counters["ours_ms"] = ours * 1000;
    state.counters["ftplib_ms"] = theirs * 1000;
    state.counters["ratio"] = ours / theirs;
}
// One iteration is enough, as the three rounds are inside it.
BENCHMARK(BM_FtpUpload)->Iterations(1)->Unit(benchmark::kMillisecond);

// Four files (512 KiB) at 8 Mbit/s: at least 0.5 s.
void BM_FtpUploadLimited(benchmark::State &state)
{
    TSetup &s = setup();
    if (!s.ok) {
        state.SkipWithError("the FTP server did not start (python3-pyftpdlib)");
        return;
    }
    vw::net::FtpSettings settings = s.Settings();
    settings.limitSpeed = true;
    // 8,000,000 bits are 1,000,000 bytes a second.
    settings.maxBitsPerSecond = 8 * 1000 * 1000;
    double limited = 0;
    for (auto _ : state)
        limited = s.Ours(QStringLiteral("/limited"), settings, 4);
    state.counters["limited_ms"] = limited * 1000;
    // 4 * 131,072 * 8 = 4,194,304 bits, which at 8,000,000 a second gives about 524 ms. The 4.0
    // keeps the division in floating point; whole numbers would give 0.
    state.counters["floor_ms"] = 4.0 * FileSize * 8 / settings.maxBitsPerSecond * 1000;
    // The same four files without the limit show how much of limited_ms is due to the limit.
    state.counters["unlimited_ms"] = s.Ours(QStringLiteral("/unlimited"), s.Settings(), 4) * 1000;
}
BENCHMARK(BM_FtpUploadLimited)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

// Written out instead of BENCHMARK_MAIN so that the QCoreApplication exists before any benchmark
// uses Qt, and lasts until they have all run.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
