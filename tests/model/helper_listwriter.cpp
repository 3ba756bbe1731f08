// Rewrites a task list and a history file from a second process, for the tests of the list file.
//   helper_listwriter append <db folder> <list file> <count> <tag>
//       count times, under the list mutex: load the list, add a task "<tag> <n>", save it, and add
//       one record to the history of the shared task ID; exits 1 at the first failure.
//   helper_listwriter hold
//       takes the list mutex, says "locked" and waits to be killed.
//   helper_listwriter saveloop <db folder> <list file> <tasks>
//       saves a list of "A" tasks and a list of "B" tasks in turn until killed; says "ready" after
//       the first save.
//   helper_listwriter torture <folder>
//       saves the task list, the engine settings, the interface settings and a history file below
//       the folder, each in an "A" and a "B" version by turns, until killed. Before that it lists
//       the files (relative paths) in <folder>/files.txt, keeps a copy of each version as
//       <folder>/A/<n> and <folder>/B/<n>, and says "ready". Used by scripts/torture.sh.
#include "model/History.h"
#include "model/Settings.h"
#include "model/Task.h"
#include "model/TextFile.h"
#include "model/UISettings.h"
#include "model/bmConstants.h"
#include "platform/NamedMutex.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <cstdio>

namespace {

class TFileTaskList : public TTaskList
{
public:
    TFileTaskList(const QString &db, const QString &path) : TTaskList(db, QString()), m_path(path) {}
    QString TaskListPath() const override { return m_path; }

private:
    QString m_path;
};

int fail(const QString &what)
{
    std::fprintf(stderr, "%s\n", qPrintable(what));
    return 1;
}

void say(const char *word)
{
    std::printf("%s\n", word);
    std::fflush(stdout);
}

int torture(const QString &root)
{
    const QString db = root + QStringLiteral("/DB");
    const QString settingsFolder = root + QStringLiteral("/Settings");
    if (root.isEmpty() || !QDir().mkpath(db) || !QDir().mkpath(settingsFolder))
        return fail(QStringLiteral("cannot make the folders below %1").arg(root));
    const QString taskID = QStringLiteral("{TORTURE}");
    TSettings settings(settingsFolder, db, QString());
    TUISettings ui(settingsFolder, QString(), 1024, 768, QStringLiteral("torture"));
    TFileTaskList lists[2] = {{db, db + QStringLiteral("/Main List.lst")}, {db, db + QStringLiteral("/Main List.lst")}};
    QStringList history[2];
    const QString tags[2] = {QStringLiteral("A"), QStringLiteral("B")};
    // The versions differ in size, so that a file made of parts of both cannot pass for either.
    for (int v = 0; v < 2; ++v) {
        for (int n = 0; n < 40 + 7 * v; ++n) {
            auto task = std::make_unique<TTask>();
            task->Name = QStringLiteral("%1 %2").arg(tags[v]).arg(n);
            task->ID = taskID;
            task->ArchiveComment = QString(200 + 31 * v, tags[v].at(0));
            lists[v].AddTask(std::move(task));
        }
        for (int n = 0; n < 200 + 13 * v; ++n) {
            TBackup record;
            record.TaskID = taskID;
            record.EngineText = QStringLiteral("%1 %2").arg(tags[v]).arg(n);
            history[v].append(record.Serialize());
        }
    }
    const QStringList files{lists[0].TaskListPath(), settings.FilePath(), ui.InterfaceSettingsPath(),
                            HistoryFilePath(db, taskID)};
    QString error;
    auto save = [&](int v) {
        settings.SetSMTPSubject(QString(100 + 9 * v, tags[v].at(0)));
        ui.FontName = QString(50 + 5 * v, tags[v].at(0));
        return lists[v].SaveList(&error) && settings.SaveSettings(false, &error) && ui.SaveInterfaceSettings(false, &error)
            && WriteHistory(db, taskID, history[v], QString(), &error);
    };
    QStringList manifest;
    for (const QString &f : files)
        manifest << QDir(root).relativeFilePath(f);
    if (!WriteFileAtomic(root + QStringLiteral("/files.txt"), manifest.join(u'\n').toUtf8() + '\n', &error))
        return fail(error);
    for (int v = 0; v < 2; ++v) {
        if (!save(v))
            return fail(error);
        const QString copies = root + u'/' + tags[v];
        QDir(copies).removeRecursively();
        QDir().mkpath(copies);
        for (qsizetype n = 0; n < files.size(); ++n) {
            if (!QFile::copy(files[n], copies + u'/' + QString::number(n)))
                return fail(QStringLiteral("cannot keep a copy of %1").arg(files[n]));
        }
    }
    say("ready");
    for (int round = 0;; ++round) {
        if (!save(round % 2))
            return fail(error);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    vw::platform::TNamedMutex mutex(bm::ListMutexName());

    if (mode == u"hold") {
        if (!mutex.lock())
            return fail(mutex.errorString());
        say("locked");
        for (;;)
            QThread::sleep(1);
    }

    if (mode == u"torture")
        return torture(args.value(2));

    const QString db = args.value(2);
    TFileTaskList list(db, args.value(3));

    if (mode == u"append") {
        const int count = args.value(4).toInt();
        const QString tag = args.value(5);
        for (int n = 0; n < count; ++n) {
            vw::platform::TNamedMutexLocker hold(mutex);
            QString error;
            if (!list.LoadList(&error))
                return fail(error);
            auto task = std::make_unique<TTask>();
            task->Name = QStringLiteral("%1 %2").arg(tag).arg(n);
            task->ID = QStringLiteral("{SHARED}");
            list.AddTask(std::move(task));
            if (!list.SaveList(&error))
                return fail(error);
            QStringList history = ReadHistory(db, QStringLiteral("{SHARED}"));
            TBackup record;
            record.EngineText = QStringLiteral("%1 %2").arg(tag).arg(n);
            history.append(record.Serialize());
            if (!WriteHistory(db, QStringLiteral("{SHARED}"), history, QString(), &error))
                return fail(error);
        }
        return 0;
    }

    if (mode == u"saveloop") {
        const int tasks = args.value(4).toInt();
        for (int round = 0;; ++round) {
            list.ClearTasks();
            const QString tag = round % 2 ? QStringLiteral("B") : QStringLiteral("A");
            for (int n = 0; n < tasks; ++n) {
                auto task = std::make_unique<TTask>();
                task->Name = QStringLiteral("%1 %2").arg(tag).arg(n);
                task->ArchiveComment = QString(200, tag.at(0));
                list.AddTask(std::move(task));
            }
            QString error;
            if (!list.SaveList(&error))
                return fail(error);
            if (round == 0)
                say("ready");
        }
    }
    return fail(QStringLiteral("unknown mode"));
}
