// A top-level X window with a given title: closes on request unless told to ignore it.
#include <QApplication>
#include <QCloseEvent>
#include <QWidget>

namespace {

class Window : public QWidget
{
public:
    bool ignoreClose = false;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (ignoreClose)
            event->ignore();
        else
            event->accept();
    }
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    Window w;
    w.ignoreClose = args.contains(QStringLiteral("--ignore-close"));
    w.setWindowTitle(args.value(1));
    w.resize(200, 80);
    w.show();
    return app.exec();
}
