#include "main/SoundModule.h"

#include "platform/SiblingLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <utility>

namespace vw::main {

TSoundModule::TSoundModule(QString path)
    : m_path(std::move(path))
{
}

TSoundModule::~TSoundModule() = default;

QString TSoundModule::ProgramModulePath()
{
    // The program's own folder (from /proc/self/exe), not the configurable program folder: the
    // code loaded here must come from where the program itself was installed.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libVWSound.so"));
}

bool TSoundModule::Load()
{
    if (m_tried)
        return m_play != nullptr;
    m_tried = true;
    if (!QDir::isAbsolutePath(m_path)) {
        // A bare name would make the loader search the library path.
        m_error = QStringLiteral("%1 is no absolute path").arg(m_path);
    } else if (!QFileInfo(m_path).isFile()) {
        m_error = QStringLiteral("%1 does not exist").arg(m_path);
    } else {
        m_library = std::make_unique<vw::platform::TSiblingLibrary>(m_path);
        if (!m_library->IsLoaded())
            m_error = m_library->ErrorString();
        else if (!(m_play = m_library->Function<PlayFunction>("VWSoundPlay")))
            m_error = QStringLiteral("%1 has no function VWSoundPlay").arg(m_path);
        if (!m_play)
            m_library.reset();
    }
    if (!m_play)
        qWarning("The sound module cannot be used, sounds are replaced by a beep: %s", qPrintable(m_error));
    return m_play != nullptr;
}

bool TSoundModule::Play(const QString &file)
{
    return !file.isEmpty() && Load() && m_play(reinterpret_cast<const char16_t *>(file.utf16())) != 0;
}

TSoundModule &ProgramSoundModule()
{
    static TSoundModule module(TSoundModule::ProgramModulePath());
    return module;
}

} // namespace vw::main
