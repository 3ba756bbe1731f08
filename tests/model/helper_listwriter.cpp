// Rewrites a task list and a history file from a second process, for the tests of the list file.
//   helper_listwriter append <db folder> <list file> <count> <tag>
//       count times, under the list mutex: load the list, add a task "<tag> <n>", save it, and add
//       one record to the history of the shared task ID; exits 1 at the first failure.
//   helper_listwriter hold
//       takes the list mutex, says "locked" and waits to be killed.
//   helper_listwriter saveloop <db folder> <list file> <tasks>
//       saves a list of "A" tasks and a list of "B" tasks in turn until killed; says "ready" after
//       the first save.
#include "model/History.h"
#include "model/Task.h"
#include "model/bmConstants.h"
#include "platform/NamedMutex.h"

#include <QCoreApplication>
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
