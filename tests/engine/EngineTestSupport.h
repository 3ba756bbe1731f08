/*
 * Surrounds one engine process with what a test needs: a temporary folder tree holding settings
 * and tasks, the interface's end of the channels, and an owner that writes down what the engine
 * reports. The fixture comes first, because its constructor sets the environment that the engine
 * inherits at its start. A test then adds tasks, sets up the interface side with the same choice
 * of pipes, starts the engine and compares the recorded lists. The small helpers read back what a
 * run left on disk or in the log. The owner is handed to the channel workers as a plain pointer,
 * so it has to outlive them.
 */
#pragma once
// The interface's side of the engine channels, played through the link library, and a program
// folder with its own object folder for one real engine process.
#include "link/EngineCommands.h"
#include "link/EngineOwner.h"
#include "link/IPCMaster.h"
#include "link/InfoReader.h"
#include "link/LogReader.h"
#include "model/CommaText.h"
#include "model/Conversions.h"
#include "model/KesCommonW.h"
#include "model/Settings.h"
#include "model/Task.h"
#include "link/StatusFeed.h"
#include "model/History.h"
#include "model/TextFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// ---- small helpers -------------------------------------------------------------------------

inline constexpr int Slow = 20000; // generous: the machine is shared

inline QString record(const QString &task, const QString &text, int code)
{
    // Task, text and code vary; the last two fields of the record stay zero.
    return EncodeStatusRecord({task, text, code, 0, 0});
}

inline QList<TBackup> historyOf(const QString &db, const QString &taskID)
{
    QStringList lines;
    ReadTextFile(HistoryFilePath(db, taskID), lines);
    QList<TBackup> out;
    // Every line becomes one entry, in file order, whatever Parse() makes of it. When no lines are
    // read the result is an empty list.
    for (const QString &l : lines) {
        TBackup b;
        b.Parse(l);
        out << b;
    }
    return out;
}

inline QStringList filesBelow(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    // The directory iterator promises no order, so the sort is what lets a test compare with a
    // fixed list. Files a/x.txt and b.txt below root give exactly these two relative paths; an
    // empty folder leaves no entry.
    out.sort();
    return out;
}

inline QString producedFolder(const TBackup &b)
{
    int kind = -1;
    QString text;
    // Only the first item counts, and value(0) yields an empty string when there is none. Kind 1
    // is the kind NewTask() gives its folders; for another kind the result is empty.
    ParseLocationItem(FromCommaText(b.Files).value(0), kind, text);
    return kind == 1 ? text : QString();
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened gives the same empty result as an empty file, so a test that
    // must tell them apart has to check that it exists.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Lines of the log that mention a task's start, in order.
inline QStringList startedTasks(const QStringList &lines)
{
    QStringList out;
    // The group takes what stands between the quotes: a line with Backup of task "Docs" started
    // yields Docs. Being static, the pattern is compiled once.
    static const QRegularExpression re(QStringLiteral("Backup of task \"([^\"]+)\" started"));
    for (const QString &l : lines) {
        const auto m = re.match(l);
        if (m.hasMatch())
            out << m.captured(1);
    }
    return out;
}


// Records what the engine reports, in order, as short texts.
class TRecordingOwner : public QObject, public IEngineOwner
{
public:
    QStringList events;        // "present", "absent", "started", "finished", "close", "run ...", ...
    QStringList progress;      // "task|text|kind|partial|total"
    QStringList logLines;      // "ERR? line"
    // When set, this takes over the answer to a run-and-wait request and has to see that done is
    // called, at once or later. A test can so hold the answer back.
    std::function<void(const QString &program, const QString &parameters, TRequestDone done)> onRunAndWait;

    void EnginePresent() override { events << QStringLiteral("present"); }
    void EngineAbsent() override { events << QStringLiteral("absent"); }
    void BackupStarted() override { events << QStringLiteral("started"); }
    void BackupFinished() override { events << QStringLiteral("finished"); }
    void ShowProgress(const QString &task, const QString &text, int partial, int total, int kind) override
    {
        // The kind arrives last but is written third: task Docs, text copy, partial 3, total 10
        // and kind 1 become "Docs|copy|1|3|10".
        progress << QStringLiteral("%1|%2|%3|%4|%5").arg(task, text).arg(kind).arg(partial).arg(total);
    }
    void CloseRequest() override { events << QStringLiteral("close"); }
    void RunRequest(const QString &program, const QString &parameters) override
    {
        events << QStringLiteral("run %1 %2").arg(program, parameters);
    }
    void RunAndWaitRequest(const QString &program, const QString &parameters, TRequestDone done) override
    {
        events << QStringLiteral("runwait %1 %2").arg(program, parameters);
        // Without a handler the request is answered at once, so the asking side is not left
        // waiting.
        if (onRunAndWait)
            onRunAndWait(program, parameters, done);
        else
            done();
    }
    void CloseWindowRequest(const QString &window, bool force) override
    {
        events << QStringLiteral("closewindow %1 %2").arg(window, BoolToText(force));
    }
    void WriteLogLine(const QString &line, bool isError) override
    {
        // The prefix is what errorLines() looks for, so the two have to change together.
        logLines << (isError ? QStringLiteral("ERR? ") : QString()) + line;
    }

    // Compares whole entries: "run" does not count an entry such as "run prog args", which needs
    // its full text.
    int count(const QString &event) const { return int(events.count(event)); }
    QStringList errorLines() const { return logLines.filter(QRegularExpression(QStringLiteral("^ERR\\? "))); }
};

// The interface's three channel workers.
class TInterfaceSide
{
public:
    TInterfaceSide(bool usePipes, IEngineOwner *owner)
    {
        // The log reader takes the pipe flag itself, while the other two workers have a class for
        // each kind of channel. The flag has to match the one given to TEngineFixture, which
        // writes it into the engine's settings.
        m_log = std::make_unique<TLogReader>(owner, usePipes);
        if (usePipes) {
            m_master = std::make_unique<TIPCMasterPipe>(&m_queue);
            m_info = std::make_unique<TInfoReaderPipe>(owner);
        } else {
            m_master = std::make_unique<TIPCMaster>(&m_queue);
            m_info = std::make_unique<TInfoReader>(owner);
        }
        m_log->start();
        m_master->start();
        m_info->start();
    }
    ~TInterfaceSide()
    {
        // The workers stop in the reverse order of their start, and each is waited for, so none is
        // still running when the members are destroyed.
        m_info->StopAndWait();
        m_master->StopAndWait();
        m_log->StopAndWait();
    }
    // Commands go into the queue that the master worker was given; p1 stays empty for a word
    // without a parameter.
    void Post(const QString &word, const QString &p1 = {}) { m_queue.PostEngineCommand(word, p1); }

private:
    // Declared before the workers and therefore destroyed after them, since the master holds its
    // address.
    TEngineCommandQueue m_queue;
    std::unique_ptr<TLinkThread> m_log;
    std::unique_ptr<TLinkThread> m_master;
    std::unique_ptr<TLinkThread> m_info;
};

// A program folder and an object folder of their own, the engine settings and the task list in
// it, and the engine as a real process.
class TEngineFixture
{
public:
    explicit TEngineFixture(bool usePipes)
    {
        m_root = m_tmp.path();
        m_program = m_root + QStringLiteral("/program/");
        m_ipc = m_root + QStringLiteral("/ipc");
        // mkpath() creates missing parents too, so the program folder itself comes into being
        // here.
        QDir().mkpath(m_program + QStringLiteral("DB"));
        QDir().mkpath(m_program + QStringLiteral("Settings"));
        QDir().mkpath(m_ipc);
        // The channel folder is open to its owner alone.
        QFile::setPermissions(m_ipc, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The access and service libraries live in the program folder.
        for (const char *lib : {"libVWNTSecW.so", "libVWNTW.so"})
            QFile::link(QStringLiteral(VW_BIN_DIR "/") + QLatin1String(lib), m_program + QLatin1String(lib));
        m_shutdownLog = m_root + QStringLiteral("/shutdown.log");
        // This script serves as the shutdown command. It appends its arguments as one line to
        // shutdown.log, so a test can read what was asked for while the machine keeps running.
        const QString script = m_root + QStringLiteral("/shutdown.sh");
        QFile f(script);
        if (f.open(QIODevice::WriteOnly))
            f.write("#!/bin/sh\necho \"$*\" >> \"" + m_shutdownLog.toUtf8() + "\"\n");
        f.close();
        // Without the execute right the script could not be started as a command.
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_shutdownScript = script;
        // These variables belong to the whole test process and are inherited by each engine
        // started later. A second fixture alive at the same time would redirect the engines of the
        // first.
        qputenv("VW_PROGRAM_DIR", m_program.toLocal8Bit());
        qputenv("VW_IPC_DIR", m_ipc.toLocal8Bit());
        qputenv("VW_SHUTDOWN_COMMAND", script.toLocal8Bit());
        settings = std::make_unique<TSettings>(m_program + QStringLiteral("Settings/"), m_program + QStringLiteral("DB/"), m_program);
        settings->SetUsePipes(usePipes);
        settings->SetLogVerbose(true);
        settings->SetParkFirstBackup(false);
        // The engine is a separate process and cannot see this object's memory, so the choices
        // have to be on disk before it starts.
        settings->SaveSettings(false);
        settings->LoadList();
    }
    ~TEngineFixture()
    {
        // The engine and the settings end here and not with their members, because m_tmp is
        // declared later and is destroyed earlier, taking the folder tree with it.
        StopEngine();
        settings.reset();
    }

    QString Root() const { return m_root; }
    QString ProgramFolder() const { return m_program; }
    QString DBFolder() const { return m_program + QStringLiteral("DB/"); }
    QString ShutdownLog() const { return m_shutdownLog; }

    QString Data(const QString &rel) const { return m_root + QStringLiteral("/data/") + rel; }
    void WriteData(const QString &rel, const QByteArray &bytes) const
    {
        const QString path = Data(rel);
        // Missing folders on the way are created, so a test can name a nested file directly; an
        // existing file is replaced.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(bytes);
    }

    // A task copying folders into a destination folder, by hand only.
    std::unique_ptr<TTask> NewTask(const QString &name, const QStringList &sources, const QString &destination) const
    {
        // The new task belongs to the caller and is unknown to the settings until AddTask() takes
        // it, so a test can still change its fields.
        auto t = std::make_unique<TTask>();
        t->Name = name;
        t->ID = NewID();
        t->IncludeSubdirectories = true;
        QStringList items;
        for (const QString &s : sources)
            items << MakeLocationItem(1, s);
        t->Source = ToCommaText(items);
        t->Destination = ToCommaText({MakeLocationItem(1, destination)});
        t->ScheduleType = 6;
        return t;
    }
    QString AddTask(std::unique_ptr<TTask> task)
    {
        // Copied before the move, which leaves task empty.
        const QString id = task->ID;
        settings->AddTask(std::move(task));
        // Written out at once, so that an engine started afterwards can find the task in the list
        // on disk.
        settings->SaveList();
        return id;
    }

    bool StartEngine(bool service = false)
    {
        engine.setProgram(QStringLiteral(VW_BIN_DIR) + (service ? QStringLiteral("/VWService") : QStringLiteral("/Vaultwyn")));
        // The engine's error output shows up in the test's own, while its standard output stays
        // readable through engine.
        engine.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        engine.start();
        // True means that the process runs, not that its channels are open; a test waits for the
        // owner's "present" entry for that.
        return engine.waitForStarted();
    }
    // Ends the engine as a close request would; true when it ended by itself.
    bool StopEngine()
    {
        // An engine that was not started or has already ended counts as stopped, whatever its exit
        // status.
        if (engine.state() == QProcess::NotRunning)
            return true;
        // The engine gets ten seconds to end after the request. Past that it is killed and the
        // result is false, as it is when the engine crashes while ending.
        engine.terminate();
        if (engine.waitForFinished(10000))
            return engine.exitStatus() == QProcess::NormalExit;
        engine.kill();
        engine.waitForFinished();
        return false;
    }
    int RunEngineOnce(const QStringList &args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QStringLiteral(VW_BIN_DIR "/Vaultwyn"), args);
        // Gives -1 when the engine does not start or runs longer than 15 seconds, and -2 when it
        // crashes; otherwise the result is its own exit code. A process still running is killed
        // when p goes out of scope.
        if (!p.waitForFinished(15000))
            return -1;
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    }

    std::unique_ptr<TSettings> settings;
    QProcess engine;

private:
    // Deletes the whole tree when the fixture goes, so a test has to read its results before that.
    QTemporaryDir m_tmp;
    QString m_root;
    QString m_program;
    QString m_ipc;
    QString m_shutdownLog;
    QString m_shutdownScript;
};
