// The real engine stand-in and the real main window: the options dialog opened from the Tools
// menu, its result written to both files, and the engine rereading its settings, so that a
// changed log setting changes what the engine writes.
#include "main/interface_Main.h"
#include "model/GlobalUtils.h"
#include "model/Settings.h"
#include "model/TextFile.h"
#include "model/UISettings.h"
#include "model/bmTranslator.h"
#include "options/interface_Options.h"
#include "support/ModalDriver.h"
#include "support/ScriptedPrompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QApplication>

#include <memory>

// Runs the built engine program as a child process beside a real main window in this process, both
// set up on one temporary program folder. initTestCase writes the settings files first, then
// starts the engine, then builds the window and waits until it sees the engine. The test slots
// share that window and engine and run in the order declared: the cancelled dialog must leave
// verbose logging off, because okReloadsTheEngine starts from that state and turns it on. What the
// engine did is read from its log file, what the window sent from its list of recent commands.
class tst_OptionsEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void menuAndButton();
    void cancelChangesNothing();
    void okReloadsTheEngine();

private:
    QString EngineLog() const;
    QString FileValue(const QString &file, const QString &key) const;
    int ReloadCommands() const;

    // Declared first and so destroyed last: the folder is removed after the window, the prompts
    // and the engine process are gone.
    QTemporaryDir m_dir;
    QString m_program;
    QProcess m_engine;
    std::unique_ptr<TScriptedPrompts> m_prompts;
    std::unique_ptr<Tform_KB8_Main> m_window;
};

void tst_OptionsEndToEnd::initTestCase()
{
    QVERIFY2(QFile::exists(QStringLiteral(VW_BIN_DIR "/Vaultwyn")), "the engine stand-in is not built");
    QVERIFY(m_dir.isValid());
    m_program = m_dir.path() + u"/prog/"_qs;
    QDir().mkpath(m_program + u"Languages"_qs);
    for (const QString &f : {u"english.kui"_qs, u"english.kms"_qs})
        QVERIFY(QFile::copy(QStringLiteral(VW_BIN_DIR "/Languages/") + f, m_program + u"Languages/"_qs + f));
    // A child process gets a copy of the environment as it is at its start, so these must be set
    // before m_engine.start.
    qputenv("VW_PROGRAM_DIR", m_program.toUtf8());
    qputenv("VW_IPC_DIR", (m_dir.path() + u"/ipc"_qs).toUtf8());
    qputenv("XDG_RUNTIME_DIR", m_dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_dir.path() + u"/config"_qs).toUtf8());
    qputenv("VW_SYSTEM_AUTOSTART_DIR", (m_dir.path() + u"/xdg"_qs).toUtf8());
    qputenv("VW_SHUTDOWN_COMMAND", "/bin/true");
    {
        // The files are saved before the engine starts and the window is built. Verbose logging
        // begins as off, which both dialog tests depend on.
        TGlobalUtils utils(m_program, false);
        QVERIFY(utils.EnsureFolders());
        TSettings settings(utils.settingsFolder(), utils.dbFolder(), m_program);
        QVERIFY(settings.LoadSettings());
        settings.SetUsePipes(true);
        settings.SetLog(true);
        settings.SetLogVerbose(false);
        settings.SetLogErrorsOnly(false);
        settings.SetTemporaryDirectory(m_dir.path() + u"/temp/"_qs);
        QVERIFY(settings.SaveSettings(false));
        TUISettings ui(utils.settingsFolder(), m_program, 1024, 768);
        QVERIFY(ui.LoadInterfaceSettings());
        ui.ShowWelcomeScreen = false;
        QVERIFY(ui.SaveInterfaceSettings(false));
    }
    m_engine.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_engine.start(QStringLiteral(VW_BIN_DIR "/Vaultwyn"), {});
    QVERIFY2(m_engine.waitForStarted(), qPrintable(m_engine.errorString()));
    m_prompts = std::make_unique<TScriptedPrompts>();
    m_window = std::make_unique<Tform_KB8_Main>(TCommandLine{});
    // A started process need not be ready yet, so this keeps the event loop running for up to 15 s
    // until the window reports the engine.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->EngineIsPresent(), 15000);
}

void tst_OptionsEndToEnd::cleanupTestCase()
{
    // The window goes while the engine may still be running. The engine then gets ten seconds to
    // end by itself before it is killed.
    m_window.reset();
    if (m_engine.state() != QProcess::NotRunning) {
        m_engine.terminate();
        if (!m_engine.waitForFinished(10000))
            m_engine.kill();
    }
}

// Reads the file anew on every call, so that the QTRY macros can poll it while the engine is
// writing.
QString tst_OptionsEndToEnd::EngineLog() const
{
    QStringList lines;
    ReadTextFile(m_program + u"DB/log.txt"_qs, lines);
    return lines.join(u'\n');
}

QString tst_OptionsEndToEnd::FileValue(const QString &file, const QString &key) const
{
    QStringList lines;
    if (!ReadTextFile(file, lines))
        return {};
    // The key is the text before the first "=", the value everything after it: "a=b=c" gives key
    // "a" and value "b=c". The first matching line wins, and an unknown key gives the same empty
    // result as an unreadable file.
    for (const QString &l : lines)
        if (l.section(u'=', 0, 0) == key)
            return l.section(u'=', 1);
    return {};
}

int tst_OptionsEndToEnd::ReloadCommands() const
{
    int n = 0;
    // value(0) gives an empty string for an empty command, where at(0) would assert. Callers
    // compare two counts, since reloads may have been sent earlier.
    for (const QStringList &c : m_window->RecentCommands())
        n += c.value(0) == u"CMD_RELOADINI"_qs;
    return n;
}

void tst_OptionsEndToEnd::menuAndButton()
{
    const TTranslator &tr = *m_window->Translator();
    QCOMPARE(m_window->m_Tools->title(), tr.InterfaceText(14));
    QCOMPARE(m_window->m_Tools_Options->text(), tr.InterfaceText(15));
    QCOMPARE(m_window->b_Options->text(), tr.InterfaceText(15));
    QCOMPARE(m_window->b_Options->toolTip(), tr.InterfaceText(622));
    QVERIFY(m_window->m_Tools->actions().contains(m_window->m_Tools_Options));
}

void tst_OptionsEndToEnd::cancelChangesNothing()
{
    // The bytes are taken before the dialog opens, for an exact comparison after Cancel.
    const QByteArray engineBefore = [&] {
        QFile f(m_window->Settings()->FilePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const int reloads = ReloadCommands();
    QVERIFY(DriveModal<Tform_Options>(
        "the options dialog", [&] { m_window->b_Options->click(); },
        [&](Tform_Options *form) {
            QVERIFY(m_window->TrayMenuLocked());
            // A real change is made before Cancel; without it the comparisons below would pass
            // even if Cancel saved the form.
            form->Control<QCheckBox>("cb_LogVerbose")->setChecked(true);
            form->b_Cancel->click();
        }));
    QVERIFY(!m_window->TrayMenuLocked());
    QCOMPARE(ReloadCommands(), reloads);
    QVERIFY(!m_window->Settings()->GetLogVerbose());
    QFile f(m_window->Settings()->FilePath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), engineBefore);
}

void tst_OptionsEndToEnd::okReloadsTheEngine()
{
    const int reloads = ReloadCommands();
    // With verbose logging off the engine must not have logged such a line; otherwise finding it
    // at the end would prove nothing.
    QVERIFY(!EngineLog().contains(u"Command CMD_RELOADLIST received"_qs));
    QVERIFY(DriveModal<Tform_Options>(
        "the options dialog", [&] { m_window->m_Tools_Options->trigger(); },
        [&](Tform_Options *form) {
            form->Control<QCheckBox>("cb_LogVerbose")->setChecked(true);
            form->Control<QCheckBox>("cb_ShowIcons")->setChecked(false);
            // This field ends up under the key "Hint hide time", in milliseconds, and the hint is
            // timed against it below.
            form->Control<QLineEdit>("e_HintPause")->setText(u"1234"_qs);
            form->Control<QComboBox>("cb_HotKey")->setCurrentIndex(0);
            form->b_OK->click();
        }));
    // Both files, then the command.
    QCOMPARE(FileValue(m_window->Settings()->FilePath(), u"Log verbose"_qs), u"TRUE"_qs);
    QCOMPARE(FileValue(m_window->UISettings()->InterfaceSettingsPath(), u"Hint hide time"_qs), u"1234"_qs);
    QCOMPARE(FileValue(m_window->UISettings()->InterfaceSettingsPath(), u"Show icons in tabs"_qs), u"FALSE"_qs);
    QCOMPARE(ReloadCommands(), reloads + 1);
    // The appearance follows at once: no icons on the pages, hints hidden after 1234 ms.
    QVERIFY(m_window->pc_Main->tabIcon(0).isNull());
    // The event is sent directly, so the hint appears without moving the mouse or waiting for the
    // hover delay.
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), m_window->b_Options->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(m_window->b_Options, &help);
    QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), 2000);
    QCOMPARE(QToolTip::text(), m_window->b_Options->toolTip());
    QElapsedTimer shown;
    shown.start();
    QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), 5000);
    // The clock starts once the hint has been seen. The limit of 4000 ms leaves a slow machine
    // ample room above the 1234 ms set.
    QVERIFY2(shown.elapsed() < 4000, "the hint stayed up as long as the default");

    // The engine rereads its settings; from then on it writes its verbose lines too.
    QTRY_VERIFY_WITH_TIMEOUT(EngineLog().contains(u"Engine settings reloaded"_qs), 15000);
    // The reload command arrived while the engine still had verbose logging off, so it must have
    // left no such line. The next command arrives after the reread and must leave one.
    QVERIFY(!EngineLog().contains(u"Command CMD_RELOADINI received"_qs));
    m_window->PostEngineCommand(u"CMD_RELOADLIST"_qs);
    QTRY_VERIFY_WITH_TIMEOUT(EngineLog().contains(u"Command CMD_RELOADLIST received"_qs), 15000);
}

QTEST_MAIN(tst_OptionsEndToEnd)
#include "tst_options_endtoend.moc"
