// Pictures of the task editor, the FTP editor and the options dialog (one per page), of the
// services dialog, the input box and a message box, taken from the screen
// of the display they are shown on, for scripts/screenshot.sh. Uses the program folder's texts
// and interface settings:
//
//     VWDialogShots OUTPUT_FOLDER
//
// The services dialog lists what the service library reports; the script puts a stand-in
// "systemctl" first on PATH.

#include "model/FTPAddress.h"
#include "model/GlobalUtils.h"
#include "model/Settings.h"
#include "model/Task.h"
#include "model/ProgramFolder.h"
#include "model/StoredPassword.h"
#include "model/UISettings.h"
#include "model/bmTranslator.h"
#include "options/interface_FTP.h"
#include "options/FeatureDialogs.h"
#include "options/interface_Options.h"
#include "options/interface_Services.h"
#include "task/TaskEditorParts.h"
#include "task/interface_Task.h"
#include "model/bmConstants.h"
#include "ui/FormEnvironment.h"
#include "ui/KesDialogsW.h"
#include "ui/ListViewW.h"
#include "ui/interface_InputBox.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QStackedWidget>
#include <QElapsedTimer>
#include <QScreen>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

namespace {

// Runs the event loop in short slices instead of sleeping, so that windows go on painting and
// timers go on firing during the wait. Code called from a timer may therefore run inside it.
void Wait(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Takes the picture from the screen and not from the widget, so that the window's frame and title
// bar are in it. The window has to be shown already, and whatever covers it would be in the
// picture. Returns false when nothing could be grabbed or the file could not be written.
bool Shoot(QWidget *w, const QString &file)
{
    // Gives the window time to appear and finish drawing before the grab.
    Wait(400);
    QScreen *screen = w->screen();
    const QRect r = w->frameGeometry();
    const QPixmap pm = screen->grabWindow(0, r.x(), r.y(), r.width(), r.height());
    if (pm.isNull() || !pm.save(file))
        return false;
    std::printf("%s\n", qPrintable(file));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: VWDialogShots OUTPUT_FOLDER\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    const QString program = ProgramFolderPath();
    TTranslator texts(program + u"Languages/"_qs, program);
    const QSize screen = app.primaryScreen() ? app.primaryScreen()->size() : QSize(1024, 768);
    TUISettings ui(program + u"Settings/"_qs, program, screen.width(), screen.height());
    ui.LoadInterfaceSettings();
    ui.LoadWindowPositions();
    // The forms below use these two objects through pointers, so this comes before the first form
    // is made and is undone before the objects are destroyed.
    Forms::SetEnvironment(&texts, &ui);

    vw::options::InstallFeatureDialogs();
    bool ok = true;
    {
        // The editor on the list's first task (the demo's task).
        TGlobalUtils utils(program, false);
        TSettings settings(utils.settingsFolder(), utils.dbFolder(), program);
        settings.LoadSettings();
        settings.LoadList();
        Tform_Task form(settings);
        // With an empty list the editor opens with an empty ID.
        form.l_Id->setText(settings.TaskCount() > 0 ? settings.TaskAt(0)->ID : QString());
        form.move(60, 40);
        form.show();
        for (int page = 0; page < form.PageControl()->count(); ++page) {
            form.ShowPage(page);
            const QString name = form.PageControl()->widget(page)->objectName();
            // Shoot stands before "&& ok" so that the later pictures are still taken after one has
            // failed; ok stays false from then on.
            ok = Shoot(&form, out + u"/editor-%1-%2.png"_qs.arg(page).arg(name)) && ok;
        }
        form.reject();
    }
    {
        // What OK of the editor says about choices the engine that comes with the program does
        // not carry out.
        TTask task;
        task.Name = u"Documents"_qs;
        task.Compress = 2;
        task.Split = 5;
        task.Encrypt = 4;
        // The message box holds up this function until it is closed, so its picture is taken by a
        // timer that fires while the box is open. The timer asks every 50 ms until a visible modal
        // box is there.
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget *box = QApplication::activeModalWidget();
            if (!box || !box->isVisible())
                return;
            // Stopped before the picture because Shoot handles events for 400 ms, in which a 50 ms
            // timer would fire again and start further pictures.
            poll.stop();
            box->move(60, 40);
            ok = Shoot(box, out + u"/editor-unsupported-choices.png"_qs) && ok;
            box->close();
        });
        poll.start();
        // Closes the box after 20 seconds if the poll has not done so, so that the run does not
        // hang. The timer ends with this block and cannot reach a later box.
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, [] {
            if (QWidget *box = QApplication::activeModalWidget())
                box->close();
        });
        deadline.start(20000);
        InfoBoxW(nullptr, Tform_Task::UnsupportedChoicesNotice(task), vw::task::EditorBoxCaption());
    }
    {
        Tform_FTP form;
        TFTPAddress &a = form.FTPAddress;
        a.Host = u"backup.example.net"_qs;
        a.UserName = u"demo"_qs;
        // The address holds the password in the form StorePassword gives it, not as typed.
        a.Password = StorePassword(u"demo-password"_qs);
        a.WorkingDirectory = u"/vaultwyn/daily"_qs;
        a.TLSMode = 1;
        a.Passive = true;
        a.ProxyType = 1;
        a.ProxyHost = u"proxy.example.net"_qs;
        form.move(60, 40);
        form.show();
        // The names follow the order of the editor's pages: page 3 is saved as
        // ftp-ssl-options.png. A page added or moved there needs the same change here and in the
        // loop's count.
        const char *const names[] = {"connection", "authentication", "advanced", "ssl-options", "ssl-files"};
        for (int page = 0; page < 5; ++page) {
            form.ShowPage(page);
            ok = Shoot(&form, out + u"/ftp-"_qs + QString::fromLatin1(names[page]) + u".png"_qs) && ok;
        }
        form.reject();
    }
    {
        // The options dialog on the program folder's settings, once the service's state is known.
        TGlobalUtils utils(program, false);
        TSettings settings(utils.settingsFolder(), utils.dbFolder(), program);
        settings.LoadSettings();
        Tform_Options form(settings, ui);
        form.move(60, 40);
        // The signal is connected before the form is shown, so a quick answer is not missed. If
        // the state became known during show, the loop is not entered, as the signal that ends it
        // would already be past.
        QEventLoop loop;
        QObject::connect(&form, &Tform_Options::ServiceStateRefreshed, &loop, &QEventLoop::quit);
        // Ends the wait after 20 seconds at the latest. The loop is the timer's context object, so
        // the timer is dropped when the loop goes out of scope.
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        form.show();
        if (!form.ServiceStateKnown())
            loop.exec();
        for (int page = 0; page < form.PageControl()->count(); ++page) {
            form.ShowPage(page);
            const QString name = form.PageControl()->widget(page)->objectName();
            ok = Shoot(&form, out + u"/options-%1-%2.png"_qs.arg(page).arg(name)) && ok;
        }
        form.reject();
    }
    {
        Tform_Services form;
        form.Start = true;
        QEventLoop loop;
        QObject::connect(&form, &Tform_Services::ServicesListed, &loop, &QEventLoop::quit);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        form.show();
        // Waits as for the options dialog: only while the list is still being made, and for 20
        // seconds at most.
        if (form.Listing())
            loop.exec();
        // A late list is only reported; the picture is taken all the same and the exit code does
        // not change for it.
        if (form.Listing())
            std::fprintf(stderr, "the services were not listed in time\n");
        // Rows count from 0, so this selects the second one, if there is one.
        if (form.lv_Services->RowCount() > 1)
            form.lv_Services->SelectRow(1);
        ok = Shoot(&form, out + u"/services.png"_qs) && ok;
        form.reject();
    }
    {
        // The input box with the editor's longest prompt.
        Tform_InputBox form;
        // The form is made and shown directly and not run as a modal dialog, so no timer is needed
        // for its picture.
        form.setWindowTitle(texts.Message(50));
        form.SetPrompt(texts.Message(52));
        form.move(60, 40);
        form.show();
        ok = Shoot(&form, out + u"/inputbox.png"_qs) && ok;
        form.reject();
    }
    {
        // A message box with a short text under the product's title.
        QTimer::singleShot(300, &app, [&] {
            if (QWidget *box = QApplication::activeModalWidget()) {
                box->move(60, 40);
                ok = Shoot(box, out + u"/messagebox.png"_qs) && ok;
                static_cast<QDialog *>(box)->done(0);
            } else {
                // No box after 300 ms means no picture, which counts as a failure.
                ok = false;
            }
        });
        QuestionBoxW(nullptr, texts.Message(63), QString::fromUtf16(bm::ProductTitle));
    }
    // Cleared while texts and ui still exist, so that no pointer to them is left when main
    // returns.
    Forms::SetEnvironment(nullptr, nullptr);
    return ok ? 0 : 1;
}
