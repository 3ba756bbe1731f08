#include "main/Application.h"

#include "main/interface_Main.h"

#include <QTimer>
#include <cstdio>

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
    TApplication app(argc, argv);
    const TCommandLine flags = ParseCommandLine(QCoreApplication::arguments());
    // The window lives in the notification area: hiding the last window must not end the run.
    QApplication::setQuitOnLastWindowClosed(false);

    auto *window = new Tform_KB8_Main(flags);
    QObject::connect(window, &Tform_KB8_Main::Closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    app.SetExceptionHandler([window](const QString &what) { window->ReportUnhandled(what); });
    if (flags.mainWindowMode && window->Initialized())
        window->show();
    // Start-up measurements: say when the message loop runs with the icon in place.
    if (qEnvironmentVariableIsSet("VW_REPORT_READY"))
        QTimer::singleShot(0, [] {
            std::printf("ready\n");
            std::fflush(stdout);
        });
    const int rc = app.exec();
    app.SetExceptionHandler({});
    delete window;
    return rc;
}
