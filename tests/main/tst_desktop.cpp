// Desktops as they are: a session without a notification area, hosts that never send
// double-clicks, and the display platform chosen under Wayland.
#include "main/Application.h"
#include "main/TrayIcon.h"
#include "main/LogPage.h"
#include "main/interface_Main.h"
#include "model/GlobalUtils.h"
#include "model/bmTranslator.h"
#include "support/ScriptedPrompts.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <memory>

// The test framework calls init and cleanup around each test function and each data row, so the
// environment is set anew for every case, while m_dir stays the same throughout.
class tst_Desktop : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void platformChoice_data();
    void platformChoice();
    void trayClicks_data();
    void trayClicks();
    void withoutNotificationArea();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TScriptedPrompts> m_prompts;
};

// Prepares the program folder and the environment before a test makes its window or icon. It runs
// again on the same folder: mkpath accepts an existing one, and QFile::copy does not overwrite, so
// later copies fail harmlessly and go unchecked.
void tst_Desktop::init()
{
    QVERIFY(m_dir.isValid());
    const QString program = m_dir.path() + u"/prog/"_qs;
    QDir().mkpath(program + u"Languages"_qs);
    for (const QString &f : {u"english.kui"_qs, u"english.kms"_qs})
        QFile::copy(QStringLiteral(VW_BIN_DIR "/Languages/") + f, program + u"Languages/"_qs + f);
    qputenv("VW_PROGRAM_DIR", program.toUtf8());
    qputenv("VW_IPC_DIR", (m_dir.path() + u"/ipc"_qs).toUtf8());
    qputenv("XDG_RUNTIME_DIR", m_dir.path().toUtf8());
    qputenv("VW_SHUTDOWN_COMMAND", "/bin/true");
    m_prompts = std::make_unique<TScriptedPrompts>();
}

// The tray variables are set by single tests and would otherwise carry over into the next case.
void tst_Desktop::cleanup()
{
    m_prompts.reset();
    qunsetenv("VW_TRAY_AREA");
    qunsetenv("VW_TRAY_SINGLE_CLICK");
}

// An empty value in the last column means that ChosenPlatform names no platform.
void tst_Desktop::platformChoice_data()
{
    QTest::addColumn<QByteArray>("qpa");
    QTest::addColumn<QByteArray>("wayland");
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("session");
    QTest::addColumn<QByteArray>("chosen");

    // Wayland with an X display at hand gives xcb; the next row shows that the session type alone
    // is enough to count as Wayland.
    QTest::newRow("Wayland with XWayland") << QByteArray() << QByteArray("wayland-0") << QByteArray(":0")
                                           << QByteArray("wayland") << QByteArray("xcb");
    QTest::newRow("Wayland session type only") << QByteArray() << QByteArray() << QByteArray(":1")
                                               << QByteArray("wayland") << QByteArray("xcb");
    // Without an X display there is nothing xcb could connect to, so nothing is chosen.
    QTest::newRow("Wayland without X") << QByteArray() << QByteArray("wayland-0") << QByteArray()
                                       << QByteArray("wayland") << QByteArray();
    // Differs from the first row just in the platform already set, which must win.
    QTest::newRow("platform chosen by the user") << QByteArray("wayland") << QByteArray("wayland-0")
                                                 << QByteArray(":0") << QByteArray("wayland") << QByteArray();
    QTest::newRow("X session") << QByteArray() << QByteArray() << QByteArray(":0") << QByteArray("x11")
                               << QByteArray();
}

void tst_Desktop::platformChoice()
{
    QFETCH(QByteArray, qpa);
    QFETCH(QByteArray, wayland);
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, session);
    QFETCH(QByteArray, chosen);
    QCOMPARE(ChosenPlatform(qpa, wayland, display, session), chosen);
}

// The column opens is the number of DoubleClicked signals expected. The reason travels as an int
// and is cast back in trayClicks.
void tst_Desktop::trayClicks_data()
{
    QTest::addColumn<QByteArray>("singleClickHost");
    QTest::addColumn<int>("reason");
    QTest::addColumn<int>("opens");

    QTest::newRow("double click") << QByteArray("0") << int(QSystemTrayIcon::DoubleClick) << 1;
    QTest::newRow("single click where double-clicks come") << QByteArray("0") << int(QSystemTrayIcon::Trigger) << 0;
    // The same click as in the row above, but here it has to open the window, as no double-click
    // would follow.
    QTest::newRow("single click on a host without double-clicks") << QByteArray("1") << int(QSystemTrayIcon::Trigger)
                                                                  << 1;
    QTest::newRow("menu on a host without double-clicks") << QByteArray("1") << int(QSystemTrayIcon::Context) << 0;
}

void tst_Desktop::trayClicks()
{
    QFETCH(QByteArray, singleClickHost);
    QFETCH(int, reason);
    QFETCH(int, opens);

    // Set before the icon is made, so the value holds from its construction on.
    qputenv("VW_TRAY_SINGLE_CLICK", singleClickHost);
    TTrayIcon tray;
    tray.AddIcon();
    auto *icon = tray.findChild<QSystemTrayIcon *>(u"tray_Icon"_qs);
    QVERIFY(icon);
    QSignalSpy opened(&tray, &TTrayIcon::DoubleClicked);
    // Emitting the signal of the inner icon takes the place of a click on the desktop, so the test
    // needs no real notification area.
    emit icon->activated(QSystemTrayIcon::ActivationReason(reason));
    QCOMPARE(int(opened.size()), opens);
}

void tst_Desktop::withoutNotificationArea()
{
    // Has to come before the window, whose state is checked straight after its construction.
    qputenv("VW_TRAY_AREA", "0");
    auto w = std::make_unique<Tform_KB8_Main>(TCommandLine{});
    QVERIFY(w->Initialized());
    auto *tray = w->findChild<TTrayIcon *>(u"tray_Main"_qs);
    QVERIFY(w->NoTrayArea());
    QVERIFY(!tray->HasIcon());
    // This timer is what looks for an area later; its handler is called directly below instead of
    // waiting for it.
    QVERIFY(w->tim_TrayArea && w->tim_TrayArea->isActive());

    // It says why: the box once for each user, the Log page every time.
    const QString why = w->Translator()->Message(690);
    w->show();
    // Called twice on purpose: the box must appear once, while the log gets the text both times.
    w->ExplainNoTrayArea();
    w->ExplainNoTrayArea();
    const auto infos = m_prompts->Records(TScriptedPrompts::InfoPrompt);
    QCOMPARE(infos.size(), 1);
    QCOMPARE(infos.first().Text, why);
    QCOMPARE(w->tab_Log->Text().count(why), 2);
    // The flag file remembers that this user has seen the box. Qt reports the owner's rights a
    // second time as those of the current user, so mode 0600 shows as these four flags.
    QVERIFY(QFileInfo(w->GlobalUtils()->settingsFolder() + w->GlobalUtils()->userName() + u" Tray Notice.flag"_qs)
                .permissions()
            == (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser));

    // Closing minimises: a hidden window could not be reached.
    w->close();
    // A minimised window still counts as visible in Qt, so both states are checked.
    QVERIFY(w->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(w->isMinimized(), 5000);
    // Closing must not have ended the program either: the window is still initialised and has not
    // set its OK marker.
    QVERIFY(w->Initialized() && w->ExitMarker() != Tform_KB8_Main::OkMarker);

    // An area comes later: the icon goes there and closing hides the window again.
    w->tim_TrayAreaTimer();
    // The area is still missing at the first call, so the state must not change until the variable
    // does.
    QVERIFY(w->NoTrayArea());
    qputenv("VW_TRAY_AREA", "1");
    w->tim_TrayAreaTimer();
    QVERIFY(!w->NoTrayArea());
    QVERIFY(tray->HasIcon());
    // Once an area is found there is nothing left to look for.
    QVERIFY(!w->tim_TrayArea->isActive());
    QVERIFY(w->tab_Log->Text().contains(w->Translator()->Message(691)));
    // Brought back from the minimised state first, so that the close below starts from an ordinary
    // window.
    w->showNormal();
    w->close();
    QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 5000);
}

QTEST_MAIN(tst_Desktop)
#include "tst_desktop.moc"
