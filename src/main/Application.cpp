#include "main/Application.h"

#include "main/interface_Main.h"
#include "model/ProgramFolder.h"
#include "model/bmConstants.h"
#include "platform/TerminateSignal.h"
#include "ui/Images.h"

#include <QFileInfo>
#include <QStyleFactory>

#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>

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
    const int termFd = vw::platform::WatchTerminateSignal();
    if (termFd >= 0) {
        terminate = std::make_unique<QSocketNotifier>(termFd, QSocketNotifier::Read);
        QObject::connect(terminate.get(), &QSocketNotifier::activated, window, [window, termFd] {
            vw::platform::DrainTerminateSignal(termFd);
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
