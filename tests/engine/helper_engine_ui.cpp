// Plays the interface for the engine tests: the three channel workers of the link library, one
// optional command posted once the engine is present, and a line on stdout for every report.
//   helper_engine_ui pipes|shm [--hold-runwait] [WORD [P1]]
#include "EngineTestSupport.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace {

class Printer : public TRecordingOwner
{
public:
    bool holdRunAndWait = false;
    std::function<void()> onPresent;

    void say(const QString &text)
    {
        std::printf("%s\n", text.toUtf8().constData());
        std::fflush(stdout);
    }
    void EnginePresent() override
    {
        say(QStringLiteral("PRESENT"));
        if (onPresent)
            onPresent();
    }
    void EngineAbsent() override { say(QStringLiteral("ABSENT")); }
    void BackupStarted() override { say(QStringLiteral("STARTED")); }
    void BackupFinished() override { say(QStringLiteral("FINISHED")); }
    void RunAndWaitRequest(const QString &program, const QString &, TRequestDone done) override
    {
        say(QStringLiteral("RUNWAIT ") + program);
        if (!holdRunAndWait)
            done();
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return 2;
    const bool pipes = args.takeFirst() == u"pipes"_qs;
    Printer owner;
    if (!args.isEmpty() && args.front() == u"--hold-runwait"_qs) {
        owner.holdRunAndWait = true;
        args.removeFirst();
    }
    TInterfaceSide side(pipes, &owner);
    bool posted = false;
    owner.onPresent = [&] {
        if (posted || args.isEmpty())
            return;
        posted = true;
        side.Post(args.value(0), args.value(1));
        owner.say(QStringLiteral("POSTED"));
    };
    owner.say(QStringLiteral("READY"));
    return app.exec();
}
