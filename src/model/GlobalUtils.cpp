/*
 * Derives the program's folder paths once, at construction, from a single program folder, and
 * builds the settings file names from them on request. The constructor also settles the user name
 * and checks the two object folders shared with the engine, keeping the outcome in the security
 * record instead of failing. Creating the program's own folders is a separate step, EnsureFolders,
 * which reports failure by its result.
 */
#include "model/GlobalUtils.h"
#include "model/AccessGrant.h"
#include "model/bmConstants.h"
#include "platform/FileSystem.h"
#include "platform/IpcNames.h"

#include <QFile>

#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

// Adds a slash only when the last character is not one: "/opt/x" and "/opt/x/" both give
// "/opt/x/", and an empty path gives "/". The subfolder names are appended directly, so they rely
// on it.
QString WithSlash(QString path)
{
    if (!path.endsWith(u'/'))
        path += u'/';
    return path;
}

} // namespace

TGlobalUtils::TGlobalUtils(const QString &programFolder, bool serviceMode)
    : m_service(serviceMode)
{
    m_program = WithSlash(programFolder);
    m_db = m_program + QStringLiteral("DB/");
    m_help = m_program + QStringLiteral("Help/");
    m_tutorial = m_help + QStringLiteral("Tutorial/");
    m_settings = m_program + QStringLiteral("Settings/");
    m_languages = m_program + QStringLiteral("Languages/");
    setUserName(SystemUserName());

    using namespace vw::platform;
    m_security.globalObjectFolder = GlobalObjectDir();
    m_security.sessionObjectFolder = SessionObjectDir();
    // With VW_IPC_DIR the session folder lies inside the global one: check the outer one first.
    m_security.valid = EnsureObjectDir(m_security.globalObjectFolder, &m_security.error)
        && EnsureObjectDir(m_security.sessionObjectFolder, &m_security.error);
}

bool TGlobalUtils::EnsureFolders()
{
    bool all = true;
    for (const QString &folder : {m_db, m_help, m_settings, m_languages}) {
        // Readable by the user and the engine's group only: these folders hold stored passwords.
        // One level only: the program folder itself is never made here. A folder that exists,
        // or that someone else made meanwhile, stays as it is.
        bool made = false;
        if (!vw::platform::MakePrivatePath(folder, vw::platform::FolderSharing::Owner,
                                           vw::platform::FolderParents::MustExist, &made)) {
            // One failure does not end the loop; the remaining folders are still tried.
            all = false;
            continue;
        }
        if (made)
            GrantAccessToEveryone(m_program, folder);
    }
    return all;
}

void TGlobalUtils::setUserName(const QString &systemName)
{
    m_userName = systemName.isEmpty() ? QString::fromUtf16(bm::DefaultUserName) : systemName;
}

QString TGlobalUtils::EngineSettingsFileName()
{
    const QString library = QString::fromUtf16(bm::EngineLibraryName);
    const qsizetype dot = library.lastIndexOf(u'.');
    // Cuts at the last dot only: "a.b.so" gives "a.b.ini", and a name without a dot keeps its full
    // length.
    return (dot < 0 ? library : library.left(dot)) + QStringLiteral(".ini");
}

QString TGlobalUtils::SystemUserName()
{
    std::vector<char> buf(16384);
    passwd pw {};
    passwd *found = nullptr;
    // ERANGE means the buffer is too small, so it doubles, 16384 to 32768 and on. Any other
    // failure, or no entry for the effective user, leaves found null.
    while (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == ERANGE)
        buf.resize(buf.size() * 2);
    if (!found || !found->pw_name)
        return {};
    // The name points into buf, so it is copied before buf goes away.
    return QString::fromLocal8Bit(found->pw_name).left(255);
}

QString TGlobalUtils::engineSettingsFile() const
{
    return m_settings + EngineSettingsFileName();
}

QString TGlobalUtils::uiSettingsFile() const
{
    // Built at each call, so a later setUserName changes the path.
    return m_settings + QStringLiteral("%1 Settings.ini").arg(m_userName);
}

QString TGlobalUtils::positionsFile() const
{
    return m_settings + QStringLiteral("%1 Positions.ini").arg(m_userName);
}

QString TGlobalUtils::lastUsedFile() const
{
    return m_settings + QStringLiteral("%1 Last Used.ini").arg(m_userName);
}
