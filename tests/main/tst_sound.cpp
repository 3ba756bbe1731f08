// The end-of-backup sound module: loading it and playing a generated WAV, and the beep with one log
// line when the module cannot be used.
#include "main/LogPage.h"
#include "main/SoundModule.h"
#include "main/WindowFolder.h"

#include <QRegularExpression>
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

const QRegularExpression kWarning(u"^The sound module cannot be used"_qs);

} // namespace

class TestSound : public QObject
{
    Q_OBJECT
private slots:
    void init() { QVERIFY(m_dir.isValid()); }

    void plays_data();
    void plays();
    void unusableModule_data();
    void unusableModule();
    void windowBeepsWithoutModule();

private:
    QTemporaryDir m_dir;
};

void TestSound::plays_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("tone") << ToneWav();
    QTest::newRow("not a sound") << QByteArray("this is no WAV file\n").repeated(20);
}

// The module loads; its player starts, runs on this thread and deletes itself whether or not the
// sound can be played. Where there is no audio output (no audio server), no player starts.
void TestSound::plays()
{
#ifndef VW_HAVE_SOUND_MODULE
    QSKIP("built without Qt Multimedia: no sound module");
#else
    QFETCH(QByteArray, content);
    const QString file = WriteFile(m_dir, u"end.wav"_qs, content);
    QVERIFY(!file.isEmpty());
    vw::main::TSoundModule module(QStringLiteral(VW_BIN_DIR "/libVWSound.so"));
    const auto players = [] { return qApp->children().size(); };
    const auto before = players();
    const bool started = module.Play(file);
    QVERIFY2(module.Error().isEmpty(), qPrintable(module.Error()));
    QCOMPARE(players(), before + (started ? 1 : 0));
    QCOMPARE(module.Play(file), started); // loaded once, used again
    QTRY_VERIFY2_WITH_TIMEOUT(players() == before, "the players did not delete themselves", 15000);
    QVERIFY(!module.Play(QString()));
    QCOMPARE(players(), before);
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
