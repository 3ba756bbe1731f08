#pragma once
#include <QString>

#include <memory>

namespace vw::platform {
class TSiblingLibrary;
}

namespace vw::main {

// The end-of-backup sound lives in a module of its own, libVWSound.so beside the program, so that
// the audio libraries load only when a sound first plays. The module is loaded by the first Play
// and kept for the rest of the run. When it cannot be used (missing, Qt Multimedia missing, no
// play function), Play returns false every time and the reason is logged once.
class TSoundModule
{
public:
    explicit TSoundModule(QString path);
    ~TSoundModule();
    TSoundModule(const TSoundModule &) = delete;
    TSoundModule &operator=(const TSoundModule &) = delete;

    // The program's module: a fixed name in the running program's own folder, never searched for.
    static QString ProgramModulePath();

    // Starts playing the file on the calling (window) thread; false when the module cannot be used.
    [[nodiscard]] bool Play(const QString &file);

    // Why the module cannot be used; empty while it can or before the first Play.
    QString Error() const { return m_error; }

private:
    using PlayFunction = int (*)(const char16_t *);

    bool Load();

    QString m_path;
    std::unique_ptr<vw::platform::TSiblingLibrary> m_library;
    PlayFunction m_play = nullptr;
    bool m_tried = false;
    QString m_error;
};

// The program's module (ProgramModulePath), shared by the whole run.
TSoundModule &ProgramSoundModule();

} // namespace vw::main
