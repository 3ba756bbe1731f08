// The end-of-backup sound module: loading it and playing a generated WAV, and the beep with one log
// line when the module cannot be used.
#include "main/LogPage.h"
#include "main/SoundModule.h"
#include "main/WindowFolder.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cmath>

namespace {

// A mono 16-bit PCM WAV file of 0.1 s (a 440 Hz tone at 8 kHz).
QByteArray ToneWav()
{
    const quint32 rate = 8000, samples = rate / 10;
    QByteArray data;
    for (quint32 i = 0; i < samples; ++i) {
        const auto v = qint16(8000 * std::sin(2 * M_PI * 440 * i / rate));
        data.append(reinterpret_cast<const char *>(&v), 2); // little-endian machine
    }
    auto u32 = [](quint32 v) { v = qToLittleEndian(v); return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [](quint16 v) { v = qToLittleEndian(v); return QByteArray(reinterpret_cast<const char *>(&v), 2); };
    return "RIFF" + u32(36 + quint32(data.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(rate) +
           u32(rate * 2) + u16(2) + u16(16) + "data" + u32(quint32(data.size())) + data;
}

QString WriteFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return {};
    return path;
}

// The module's players: sound effects owned by the application.
QObjectList Players()
{
    QObjectList out;
    for (QObject *o : qApp->children())
        if (o->inherits("QSoundEffect"))
            out << o;
    return out;
}

const QRegularExpression kWarning(u"^The sound module cannot be used"_qs);

} // namespace

class TestSound : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init() { QVERIFY(m_dir.isValid()); }

    void plays_data();
    void plays();
    void unusableModule_data();
    void unusableModule();
    void windowBeepsWithoutModule();

private:
    QTemporaryDir m_dir;
    QTemporaryDir m_audioHome;
    QProcess m_audio;
};

// A sound server of the test's own with a null sink, so that sounds play here as on a desktop.
void TestSound::initTestCase()
{
    QVERIFY(m_audioHome.isValid());
    const QString exe = QStandardPaths::findExecutable(u"pulseaudio"_qs);
    QVERIFY2(!exe.isEmpty(), "the sound server pulseaudio is not installed (scripts/deps.sh)");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_qs, m_audioHome.path());
    env.insert(u"XDG_RUNTIME_DIR"_qs, m_audioHome.path());
    env.insert(u"XDG_CONFIG_HOME"_qs, m_audioHome.filePath(u"config"_qs));
    env.remove(u"DBUS_SESSION_BUS_ADDRESS"_qs);
    m_audio.setProcessEnvironment(env);
    m_audio.setProcessChannelMode(QProcess::MergedChannels);
    m_audio.start(exe, {u"-n"_qs, u"--daemonize=no"_qs, u"--exit-idle-time=-1"_qs, u"--use-pid-file=false"_qs,
                        u"--log-target=stderr"_qs, u"-L"_qs, u"module-null-sink sink_name=vwtest"_qs,
                        u"-L"_qs, u"module-native-protocol-unix auth-anonymous=1"_qs});
    QVERIFY2(m_audio.waitForStarted(10000), qPrintable(m_audio.errorString()));
    const QString socket = m_audioHome.filePath(u"pulse/native"_qs);
    QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo::exists(socket) || m_audio.state() != QProcess::Running,
                              "the sound server did not start", 10000);
    QVERIFY2(m_audio.state() == QProcess::Running, m_audio.readAll().constData());
    qputenv("PULSE_SERVER", QString(u"unix:"_qs + socket).toLocal8Bit());
}

void TestSound::cleanupTestCase()
{
    if (m_audio.state() != QProcess::NotRunning) {
        m_audio.terminate();
        if (!m_audio.waitForFinished(5000))
            m_audio.kill();
        m_audio.waitForFinished(5000);
    }
}

void TestSound::plays_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("sound");
    QTest::newRow("tone") << ToneWav() << true;
    QTest::newRow("not a sound") << QByteArray("this is no WAV file\n").repeated(20) << false;
}

// The module loads; its player starts on this thread, plays a sound to the audio output (a null
// sink of a private sound server) or gives up on what is no sound, and deletes itself either way.
void TestSound::plays()
{
#ifndef VW_HAVE_SOUND_MODULE
    QFAIL("built without Qt Multimedia: no sound module");
#else
    QFETCH(QByteArray, content);
    QFETCH(bool, sound);
    const QString file = WriteFile(m_dir, u"end.wav"_qs, content);
    QVERIFY(!file.isEmpty());
    // Kept for the whole run, as the program keeps its module: Qt Multimedia leaves objects with
    // the application that must not outlive the library's code.
    static vw::main::TSoundModule module(QStringLiteral(VW_BIN_DIR "/libVWSound.so"));
    QVERIFY(Players().isEmpty());
    for (int round = 0; round < 2; ++round) { // loaded once, used again
        // A second file: a sound the player cache has seen fail is given up only by the module's timer.
        const QString path = round == 0 ? file : WriteFile(m_dir, u"again.wav"_qs, content);
        QVERIFY2(module.Play(path), qPrintable(module.Error()));
        QVERIFY2(module.Error().isEmpty(), qPrintable(module.Error()));
        const QObjectList players = Players();
        QCOMPARE(players.size(), 1);
        QPointer<QObject> player = players.first();
        QSignalSpy playingSpy(player.data(), SIGNAL(playingChanged()));
        // QSoundEffect::Status 2: ready (decoded).
        bool sawPlaying = player->property("playing").toBool();
        bool ready = player->property("status").toInt() == 2;
        QDeadlineTimer deadline(15000);
        while (player && !deadline.hasExpired()) {
            QTest::qWait(2);
            if (player) {
                sawPlaying = sawPlaying || player->property("playing").toBool();
                ready = ready || player->property("status").toInt() == 2;
            }
        }
        QVERIFY2(!player, "the player did not delete itself");
        // A sound is decoded and played to its end; anything else is never ready.
        QCOMPARE(ready, sound);
        if (sound)
            QVERIFY(sawPlaying || !playingSpy.isEmpty());
    }
    QVERIFY(!module.Play(QString()));
    QVERIFY(Players().isEmpty());
#endif
}

void TestSound::unusableModule_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << m_dir.filePath(u"libVWSound.so"_qs) << u"does not exist"_qs;
    QTest::newRow("needed library missing") << QStringLiteral(VW_TEST_HELPER_DIR "/libvwtest_sound_orphan.so")
                                            << u"libvwtest_sound_needed.so"_qs;
    QTest::newRow("no library") << WriteFile(m_dir, u"text.so"_qs, "not a library\n") << u"text.so"_qs;
    QTest::newRow("no play function") << QStringLiteral(VW_BIN_DIR "/libVWNTW.so") << u"VWSoundPlay"_qs;
    QTest::newRow("bare name") << u"libVWSound.so"_qs << u"absolute"_qs;
}

// Play fails every time, and says why once.
void TestSound::unusableModule()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);
    const QString file = WriteFile(m_dir, u"end.wav"_qs, ToneWav());
    vw::main::TSoundModule module(path);
    QTest::ignoreMessage(QtWarningMsg, kWarning);
    QTest::failOnWarning(kWarning);
    QVERIFY(!module.Play(file));
    QVERIFY2(module.Error().contains(reason), qPrintable(module.Error()));
    QVERIFY(!module.Play(file));
}

// The test program's folder holds no sound module: the window beeps and logs the reason once.
void TestSound::windowBeepsWithoutModule()
{
    TWindowFolder folder;
    const QString file = WriteFile(m_dir, u"end.wav"_qs, ToneWav());
    folder.EditUI([&file](TUISettings &ui) {
        ui.PlaySound = true;
        ui.FileToPlay = file;
        ui.ShowBackupHints = false;
        ui.ShowADialogWhenABackupIsDone = false;
        ui.ClearLogTabWhenABackupBegins = false;
    });
    Tform_KB8_Main w{TCommandLine{}};
    const QString expected = QCoreApplication::applicationDirPath() + u"/libVWSound.so"_qs;
    QVERIFY(!QFile::exists(expected));
#ifdef VW_HAVE_SOUND_MODULE
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(kWarning.pattern() + u".*"_qs +
                                                          QRegularExpression::escape(expected)));
#endif
    QTest::failOnWarning(kWarning);
    for (int i = 0; i < 2; ++i) {
        w.BackupStarted();
        w.BackupFinished();
        QVERIFY(!w.IsBusy());
        QVERIFY(w.LastSoundPlayed().isEmpty());
    }
#ifdef VW_HAVE_SOUND_MODULE
    // The Log page says it once, naming the module.
    const QString log = w.tab_Log->Text();
    QVERIFY2(log.count(u"Sounds cannot play"_qs) == 1, qPrintable(log));
    QVERIFY(log.contains(expected));
#endif
}

QTEST_MAIN(TestSound)
#include "tst_sound.moc"
