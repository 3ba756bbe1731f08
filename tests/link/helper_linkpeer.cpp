// Plays the other side of the engine link in tests, as a separate process.
//
//   helper_linkpeer write PIPE [--hold MS] [--kind K] [--repeat CHAR N] [--retry MS] TEXT...
//       connects (retrying for MS when given), prints "CONNECTED 1" or "CONNECTED 0", sends each
//       text (or one text of N times CHAR) as one message, prints "SENT 1" or "SENT 0" for each, keeps the connection for MS milliseconds, then exits.
//   helper_linkpeer serve PIPE [--no-new-files]
//       serves the pipe; prints "READY", then "MSG kind text" for every message and "PROBLEM
//       text" when the pipe cannot be served; ends when standard input closes. With
//       --no-new-files the process may open no further descriptor once it listens.
//   helper_linkpeer commands shm|pipe
//       the engine end of the command channel; prints "READY", then "CMD word p1 p2 p3" for every
//       command received and "TOOLONG n" when a kind-255 message arrived; ends when standard
//       input closes.
//   helper_linkpeer feed status|log shm|pipe
//       the engine end of a feed; prints "READY"; reads lines "BATCH text" (put through as
//       given) and "ITEMS item item ..." (sent as a batch), answering "OK n"; "QUIT" or the end of standard input ends it.
// Every text on the command line and in the protocol lines is percent-encoded UTF-8.

#include "link/EngineSide.h"
#include "link/KesPipesW.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>

namespace {

QString decode(const QString &s)
{
    return QUrl::fromPercentEncoding(s.toUtf8());
}

QByteArray encode(const QString &s)
{
    return s.toUtf8().toPercentEncoding();
}

void say(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int runWrite(const QStringList &args)
{
    const QString pipe = args.value(0);
    int holdMs = 0;
    int retryMs = 0;
    quint8 kind = 0;
    QStringList texts;
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--hold"))
            holdMs = args.value(++i).toInt();
        else if (a == QLatin1String("--retry"))
            retryMs = args.value(++i).toInt();
        else if (a == QLatin1String("--kind"))
            kind = static_cast<quint8>(args.value(++i).toUInt());
        else if (a == QLatin1String("--repeat")) {
            const QString ch = decode(args.value(++i));
            const int n = args.value(++i).toInt();
            texts.append(ch.repeated(n));
        } else
            texts.append(decode(a));
    }
    TKesPipeClientW client(pipe);
    for (int waited = 0; !client.Connected() && waited < retryMs; waited += 50) {
        QThread::msleep(50);
        client.Connect();
    }
    say(client.Connected() ? "CONNECTED 1" : "CONNECTED 0");
    for (const QString &t : texts)
        say(client.SendText(t, kind) ? "SENT 1" : "SENT 0");
    QThread::msleep(static_cast<unsigned long>(holdMs));
    return 0;
}

// Hands every line of standard input to onLine on the main thread; ends the event loop at "QUIT"
// or when standard input closes. Join the thread it returns after the event loop.
std::thread quitOnStdinClose(QCoreApplication &app, std::function<void(const QString &)> onLine = {})
{
    return std::thread([&app, onLine = std::move(onLine)] {
        std::string line;
        while (std::getline(std::cin, line) && line != "QUIT") {
            const QString text = QString::fromStdString(line);
            if (onLine)
                QMetaObject::invokeMethod(&app, [onLine, text] { onLine(text); }, Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(&app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
}

int execAndJoin(QCoreApplication &app, std::thread input)
{
    const int rc = app.exec();
    input.join();
    return rc;
}

int runServe(QCoreApplication &app, const QString &pipe, bool noNewFiles)
{
    TKesPipeServerW server(pipe);
    server.SetOnMessage([](const QString &text, quint8 kind) { say("MSG " + QByteArray::number(kind) + ' ' + encode(text)); });
    server.SetOnProblem([](const QString &reason) { say("PROBLEM " + encode(reason)); });
    std::thread input = quitOnStdinClose(app);
    rlimit before{};
    ::getrlimit(RLIMIT_NOFILE, &before);
    if (noNewFiles) {
        // Let the listener's thread set itself up first.
        QThread::msleep(300);
        // A new descriptor takes the lowest free number: allow none from there on.
        int lowestFree = 0;
        while (::fcntl(lowestFree, F_GETFD) != -1)
            ++lowestFree;
        const rlimit limit{rlim_t(lowestFree), rlim_t(lowestFree)};
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    say(server.IsListening() ? QByteArray("READY") : QByteArray("FAILED " + encode(server.ErrorString())));
    const int rc = app.exec();
    ::setrlimit(RLIMIT_NOFILE, &before);
    input.join();
    return rc;
}

int runCommands(QCoreApplication &app, bool usePipes)
{
    TEngineCommandReceiver receiver(usePipes);
    int tooLong = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        for (const TEngineCommand &c : receiver.TakeCommands(100))
            say("CMD " + encode(c.Word) + ' ' + encode(c.P1) + ' ' + encode(c.P2) + ' ' + encode(c.P3));
        if (receiver.TooLongMessages() != tooLong) {
            tooLong = receiver.TooLongMessages();
            say("TOOLONG " + QByteArray::number(tooLong));
        }
    });
    poll.start(100);
    say("READY");
    return execAndJoin(app, quitOnStdinClose(app));
}

int runFeed(QCoreApplication &app, bool status, bool usePipes)
{
    TEngineFeedWriter writer(status ? TEngineFeedWriter::Feed::Status : TEngineFeedWriter::Feed::Log, usePipes);
    QTimer keepAlive;
    QObject::connect(&keepAlive, &QTimer::timeout, &app, [&] { writer.KeepAlive(); });
    keepAlive.start(100);
    say("READY");
    std::thread input = quitOnStdinClose(app, [&](const QString &line) {
        const QStringList parts = line.split(u' ');
        const QString verb = parts.value(0);
        if (verb == QLatin1String("BATCH")) {
            say(writer.SendBatchText(decode(parts.value(1))) ? "OK 1" : "OK 0");
        } else if (verb == QLatin1String("ITEMS")) {
            QStringList items;
            for (int i = 1; i < parts.size(); ++i)
                items.append(decode(parts.at(i)));
            say("OK " + QByteArray::number(writer.Send(items)));
        }
    });
    return execAndJoin(app, std::move(input));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0);
    if (mode == QLatin1String("write"))
        return runWrite(args.mid(1));
    if (mode == QLatin1String("serve"))
        return runServe(app, args.value(1), args.contains(QLatin1String("--no-new-files")));
    if (mode == QLatin1String("commands"))
        return runCommands(app, args.value(1) == QLatin1String("pipe"));
    if (mode == QLatin1String("feed"))
        return runFeed(app, args.value(1) == QLatin1String("status"), args.value(2) == QLatin1String("pipe"));
    std::fprintf(stderr, "unknown mode\n");
    return 2;
}
