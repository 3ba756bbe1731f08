/*
 * Offers registry-style access to the run-at-logon key by mapping it to an autostart folder, whose
 * entries play the part of values. OpenKey must succeed first: it picks the machine or user folder
 * and keeps it in m_dir for the methods that read, write and delete.
 */
#include "model/KesRegistryW.h"
#include "platform/Autostart.h"

#include <QDir>
#include <QFileInfo>

using namespace vw::platform;

namespace {

// A leading backslash makes the key absolute. Empty parts are dropped, so "Run\" under "\Software"
// becomes "\Software\Run".
QString normalizedKey(const QString &current, const QString &key)
{
    QString path = key.startsWith(u'\\') ? key : current + u'\\' + key;
    QStringList parts = path.split(u'\\', Qt::SkipEmptyParts);
    return u'\\' + parts.join(u'\\');
}

} // namespace

bool TKesRegistryW::OpenKey(const QString &key, bool canCreate)
{
    // Resolved before CloseKey clears m_path, which a relative key builds on. A failed open thus
    // leaves no key open.
    const QString path = normalizedKey(m_path, key);
    CloseKey();
    if (path.compare(QString::fromUtf16(RunKeyPath), Qt::CaseInsensitive) != 0) {
        m_error = QStringLiteral("The key %1 is not kept on this system").arg(path);
        return false;
    }
    const QString dir = RootKey == TRegistryRoot::LocalMachine ? SystemAutostartDir() : UserAutostartDir();
    if (!QFileInfo(dir).isDir()) {
        // A missing folder is created only when the caller allows it and has full access.
        if (!canCreate || Access != TRegistryAccess::Full) {
            m_error = QStringLiteral("The key %1 does not exist").arg(path);
            return false;
        }
        if (!QDir().mkpath(dir)) {
            m_error = QStringLiteral("Cannot create the folder %1").arg(dir);
            return false;
        }
    }
    m_path = path;
    m_dir = dir;
    return true;
}

void TKesRegistryW::CloseKey()
{
    m_path.clear();
    m_dir.clear();
}

bool TKesRegistryW::WriteString(const QString &name, const QString &value)
{
    if (!HasOpenKey() || Access != TRegistryAccess::Full) {
        m_error = QStringLiteral("The key is not open for writing");
        return false;
    }
    return WriteAutostartEntry(m_dir, name, value, &m_error);
}

bool TKesRegistryW::ReadString(const QString &name, QString &value) const
{
    if (!HasOpenKey())
        return false;
    // The folder is read anew on each call; without a match, value stays unchanged.
    for (const TAutostartEntry &e : ReadAutostartEntries(m_dir)) {
        if (e.name.compare(name, Qt::CaseInsensitive) == 0) {
            value = e.command;
            return true;
        }
    }
    return false;
}

bool TKesRegistryW::DeleteValue(const QString &name)
{
    if (!HasOpenKey() || Access != TRegistryAccess::Full) {
        m_error = QStringLiteral("The key is not open for writing");
        return false;
    }
    return DeleteAutostartEntry(m_dir, name, &m_error);
}

bool TKesRegistryW::GetValueNames(QStringList &names) const
{
    // Cleared first, so a failed call leaves no old names.
    names.clear();
    if (!HasOpenKey())
        return false;
    for (const TAutostartEntry &e : ReadAutostartEntries(m_dir))
        names.append(e.name);
    return true;
}
