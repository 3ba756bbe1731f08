// The end-of-backup sound: build/bin/libVWSound.so, the only part of the interface that links Qt
// Multimedia (and through it the audio and codec libraries). The interface loads it when a sound
// first plays, so that its start-up does not pay for them. Exports VWSoundPlay.
#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace {

void Finish(QSoundEffect *effect)
{
    effect->disconnect();
    effect->deleteLater();
}

} // namespace

// Starts playing the sound file (a NUL-terminated UTF-16 path) on the calling thread, which must be
// the application's thread; the player deletes itself when the sound ends or cannot be played.
// Returns 1 when a player was started, 0 when none could be (no path, no application, wrong thread,
// no audio output).
extern "C" __attribute__((visibility("default"))) int VWSoundPlay(const char16_t *file)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!file || !*file || !app || QThread::currentThread() != app->thread())
        return 0;
    // Without an audio output the player would wait to play for ever.
    if (QMediaDevices::defaultAudioOutput().isNull())
        return 0;
    auto *effect = new QSoundEffect(app);
    QObject::connect(effect, &QSoundEffect::playingChanged, effect, [effect] {
        if (!effect->isPlaying())
            Finish(effect);
    });
    QObject::connect(effect, &QSoundEffect::statusChanged, effect, [effect] {
        if (effect->status() == QSoundEffect::Error)
            Finish(effect);
    });
    // A file too short to be judged stays loading without an error: give it up after a while.
    QTimer::singleShot(30000, effect, [effect] {
        if (effect->status() != QSoundEffect::Ready)
            Finish(effect);
    });
    effect->setSource(QUrl::fromLocalFile(QString::fromUtf16(file)));
    effect->play();
    return 1;
}
