// The engine stand-in: "Vaultwyn" runs as an application, "VWService" (or "-SERVICE") as the
// service. "--send-status TEXT" and "--send-log TEXT" put one batch through the feed in force,
// exactly as the engine would (in several pipe messages when one cannot hold it), and end.
#include "engine/Engine.h"
#include "link/EngineSide.h"
#include "link/KesPipesW.h"
#include "link/SharedBlock.h"
#include "model/CommaText.h"
#include "model/GlobalUtils.h"
#include "model/ProgramFolder.h"
#include "model/Settings.h"
#include "model/bmConstants.h"
#include "platform/IpcNames.h"
#include "platform/NamedMutex.h"
#include "platform/SharedMemory.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalFds[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(signalFds[1], &c, 1);
}

void printError(const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

// Puts one batch through the status or log feed and waits (shared-memory form) until the
// interface has taken it, so that a block this process created lives long enough to be read.
int sendBatch(bool status, const QString &text)
{
    TGlobalUtils utils(ProgramFolderPath(), false);
    if (!utils.securityAttributes().valid) {
        printError(utils.securityAttributes().error);
        return 2;
    }
    TSettings settings(utils.settingsFolder(), utils.dbFolder(), utils.programFolder());
    settings.LoadSettings();
    const bool usePipes = settings.GetUsePipes();
    TEngineFeedWriter writer(status ? TEngineFeedWriter::Feed::Status : TEngineFeedWriter::Feed::Log, usePipes);
    if (usePipes && text.size() > PipeMaxTextLength) {
        // Longer than one message: split between items as the engine's own feed does. An item
        // that no message can hold would be dropped, so the batch is refused instead.
        const QStringList items = FromCommaText(text);
        for (const QString &item : items) {
            if (ToCommaText({item}).size() > PipeMaxTextLength) {
                printError(QStringLiteral("The batch was not sent: one of its items is longer than a pipe message "
                                          "(%1 characters)").arg(PipeMaxTextLength));
                return 1;
            }
        }
        const int taken = writer.Send(items);
        if (taken < items.size()) {
            printError(QStringLiteral("The batch could not be delivered: %1 of its %2 items were sent: %3")
                           .arg(taken).arg(items.size()).arg(writer.ErrorString()));
            return 1;
        }
        return 0;
    }
    if (!writer.SendBatchText(text)) {
        printError(QStringLiteral("The batch could not be delivered: %1").arg(writer.ErrorString()));
        return 1;
    }
    if (usePipes)
        return 0;
    const QString mapping = status ? bm::StatusMappingName() : bm::LogMappingName();
    vw::platform::TNamedMutex mutex(status ? bm::StatusMappingMutexName() : bm::LogMappingMutexName());
    vw::platform::TSharedMemory block;
    if (!block.open(mapping))
        return 0;
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        bool empty = false;
        if (mutex.tryLock(500)) {
            empty = ReadBlockText(block.data(), block.size()).isEmpty();
            mutex.unlock();
        }
        if (empty)
            return 0;
        QThread::msleep(100);
    }
    printError(QStringLiteral("The batch was written but no interface took it"));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vaultwyn"));

#ifdef VW_ENGINE_SERVICE
    bool service = true;
#else
    bool service = false;
#endif
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args.at(i);
        const QString upper = a.toUpper();
        if (upper == u"-SERVICE"_qs || upper == u"/SERVICE"_qs) {
            service = true;
        } else if (a == u"--send-status"_qs || a == u"--send-log"_qs) {
            if (i + 1 >= args.size()) {
                printError(QStringLiteral("%1 needs the text of one batch").arg(a));
                return 2;
            }
            return sendBatch(a == u"--send-status"_qs, args.at(i + 1));
        }
        // Every other argument (for example "-NOGUI") is ignored.
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalFds) != 0) {
        printError(QStringLiteral("Cannot set up signal handling"));
        return 2;
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    // The service serves every user of the machine: members of the engine's group may write to it.
    vw::platform::AcceptEngineGroupWriters(service);
    vw::engine::TEngine engine(ProgramFolderPath(), service);
    QString error;
    if (!engine.Start(&error)) {
        printError(error);
        return 1;
    }
    QSocketNotifier notifier(signalFds[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char c;
        [[maybe_unused]] const auto n = ::read(signalFds[0], &c, 1);
        notifier.setEnabled(false);
        engine.Stop();
        app.quit();
    });
    return app.exec();
}
