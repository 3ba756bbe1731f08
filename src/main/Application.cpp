#include "main/Application.h"

#include "main/interface_Main.h"
#include "model/ProgramFolder.h"
#include "model/bmConstants.h"
#include "ui/Images.h"

#include <QFileInfo>
#include <QStyleFactory>

#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// SIGTERM (the session ending, a service manager, kill) reaches the window thread through this
// pipe: the handler only writes a byte, the message loop does the rest.
int g_termPipe[2] = {-1, -1};

extern "C" void OnTerminateSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_termPipe[1], &byte, 1);
    errno = saved;
}

// Returns the read end of the pipe, or -1 when the handler could not be installed.
int InstallTerminateHandler()
{
    if (g_termPipe[0] < 0 && ::pipe2(g_termPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    struct sigaction action {};
    action.sa_handler = OnTerminateSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, nullptr) != 0)
        return -1;
    return g_termPipe[0];
}

} // namespace

QByteArray ChosenPlatform(const QByteArray &qpaPlatform, const QByteArray &waylandDisplay, const QByteArray &x11Display,
                          const QByteArray &sessionType)
{
    if (!qpaPlatform.isEmpty() || x11Display.isEmpty())
        return {};
    if (!waylandDisplay.isEmpty() || sessionType == "wayland")
        return "xcb";
    return {};
}

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        if (m_handler)
            m_handler(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        if (m_handler)
            m_handler(QStringLiteral("unknown error"));
    }
    return false;
}

int RunInterface(int argc, char **argv)
{
    const QByteArray platform = ChosenPlatform(qgetenv("QT_QPA_PLATFORM"), qgetenv("WAYLAND_DISPLAY"), qgetenv("DISPLAY"),
                                               qgetenv("XDG_SESSION_TYPE"));
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
    TApplication app(argc, argv);
    const TCommandLine flags = ParseCommandLine(QCoreApplication::arguments());
    // The window lives in the notification area: hiding the last window must not end the run.
    QApplication::setQuitOnLastWindowClosed(false);
    // The manifest in the program folder (the options dialog's "visual styles") chooses the
    // desktop's own widget style; without it the program keeps its plain built-in style.
    const QString manifest =
        ProgramFolderPath() + bm::NativeProgramName(QString::fromUtf16(bm::InterfaceProgramName)) + u".manifest"_qs;
    if (!QFileInfo::exists(manifest))
        if (QStyle *plain = QStyleFactory::create(u"Fusion"_qs))
            QApplication::setStyle(vw::ui::WithLazyStandardIcons(plain));

    auto *window = new Tform_KB8_Main(flags);
    QObject::connect(window, &Tform_KB8_Main::Closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    app.SetExceptionHandler([window](const QString &what) { window->ReportUnhandled(what); });

    // The session manager asks for the state before the session ends; SIGTERM ends the program
    // the way a close request does. Either way the window saves what Exit saves.
#if QT_CONFIG(sessionmanager)
    QObject::connect(&app, &QGuiApplication::commitDataRequest, window, [window] { window->SaveSessionState(); },
                     Qt::DirectConnection);
#endif
    QObject::connect(&app, &QCoreApplication::aboutToQuit, window, [window] { window->SaveSessionState(); });
    std::unique_ptr<QSocketNotifier> terminate;
    const int termFd = InstallTerminateHandler();
    if (termFd >= 0) {
        terminate = std::make_unique<QSocketNotifier>(termFd, QSocketNotifier::Read);
        QObject::connect(terminate.get(), &QSocketNotifier::activated, window, [window, termFd] {
            char buffer[16];
            while (::read(termFd, buffer, sizeof buffer) > 0) {
            }
            window->CloseRequest();
        });
    } else {
        std::perror("SIGTERM handler");
    }

    if (flags.mainWindowMode && window->Initialized())
        window->show();
    if (window->Initialized() && window->NoTrayArea()) {
        window->show();
        QTimer::singleShot(0, window, [window] { window->ExplainNoTrayArea(); });
    }
    // Start-up measurements: say when the message loop runs with the icon in place.
    if (qEnvironmentVariableIsSet("VW_REPORT_READY"))
        QTimer::singleShot(0, [] {
            std::printf("ready\n");
            std::fflush(stdout);
        });
    const int rc = app.exec();
    terminate.reset();
    app.SetExceptionHandler({});
    delete window;
    return rc;
}
