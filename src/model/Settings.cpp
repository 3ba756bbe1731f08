/*
 * Keeps the engine settings in memory and in a "key=value" file, driven by the macro table in the
 * header. Each pass over the table expands to one reset, read or write call per entry, and the
 * entry's kind is pasted into the helper's name, so a new kind needs its own read and write helper
 * here. Loading and saving hold the named ini mutex around the file access, while the generated
 * accessors lock the object for one field at a time. Another thread may therefore see old and new
 * fields side by side during a load.
 */
#include "model/Settings.h"

#include "model/AccessGrant.h"
#include "model/Conversions.h"
#include "model/GlobalUtils.h"
#include "model/History.h"
#include "model/KesCommonW.h"
#include "model/KeyValueFile.h"
#include "model/StoredPassword.h"
#include "model/TextFile.h"
#include "model/bmConstants.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace {

// Reading by kind.
void readText(const TKeyValueReader &r, const char *key, QString &out, const QString &)
{
    // The initial value goes unused here, but the parameter must stay: VW_READ calls the helper of
    // every kind with the same four arguments.
    out = r.Text(QLatin1StringView(key));
}
void readSecret(const TKeyValueReader &r, const char *key, QString &out, const QString &)
{
    out = RestorePassword(r.Text(QLatin1StringView(key)));
}
void readBool(const TKeyValueReader &r, const char *key, bool &out, bool)
{
    out = r.Bool(QLatin1StringView(key));
}
void readPipes(const TKeyValueReader &r, const char *key, bool &out, bool initial)
{
    const QString v = r.Text(QLatin1StringView(key));
    // A missing key and an empty "Use pipes=" both arrive as empty text and so both give the
    // initial value.
    out = v.isEmpty() ? initial : TextToBool(v);
}
void readInt(const TKeyValueReader &r, const char *key, int &out, int initial)
{
    out = r.Int(QLatin1StringView(key), initial);
}
void readDate(const TKeyValueReader &r, const char *key, double &out, double)
{
    out = r.Date(QLatin1StringView(key), NowAsDouble());
}

// Writing by kind.
void writeText(TKeyValueWriter &w, const char *key, const QString &v) { w.Add(QLatin1StringView(key), v); }
void writeSecret(TKeyValueWriter &w, const char *key, const QString &v)
{
    w.Add(QLatin1StringView(key), StorePassword(v));
}
void writeBool(TKeyValueWriter &w, const char *key, bool v) { w.AddBool(QLatin1StringView(key), v); }
void writePipes(TKeyValueWriter &w, const char *key, bool v) { w.AddBool(QLatin1StringView(key), v); }
void writeInt(TKeyValueWriter &w, const char *key, int v) { w.AddInt(QLatin1StringView(key), v); }
void writeDate(TKeyValueWriter &w, const char *key, double v) { w.AddDate(QLatin1StringView(key), v); }

// The folder can hold a new file: one is created (holding only the byte-order mark) and removed.
bool canWriteIn(const QString &folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    // The X characters are replaced by a unique string, so the probe does not hit an existing
    // file.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral("temp.XXXXXX.txt")));
    if (!probe.open())
        return false;
    // Written data may sit in the buffer, so without the flush a full disk could go unnoticed.
    const bool ok = probe.write("\xFF\xFE", 2) == 2 && probe.flush();
    probe.close();
    return ok; // the probe is removed with the object
}

} // namespace

TSettings::TSettings(const QString &settingsFolder, const QString &dbFolder, const QString &programFolder)
    : TTaskList(dbFolder, programFolder), m_settingsFolder(settingsFolder)
{
    // The mutex and the path must be ready before SaveSettings uses them. An existing file is not
    // read here: the object holds the initial values until LoadSettings is called.
    m_iniMutex.open(bm::IniMutexName());
    m_filePath = QDir(settingsFolder).filePath(TGlobalUtils::EngineSettingsFileName());
    ResetSettings();
    if (!QFileInfo::exists(m_filePath))
        SaveSettings(true, &m_createError);
}

TSettings::~TSettings()
{
    // Done here while the object is still a complete TSettings; in the base destructor, virtual
    // calls such as TaskListPath() no longer reach this class.
    ClearTasks();
}

QStringList TSettings::SettingKeys()
{
    QStringList keys;
#define VW_KEY(kind, name, key, initial) keys.append(QLatin1StringView(key));
    VW_ENGINE_SETTINGS(VW_KEY)
#undef VW_KEY
    return keys;
}

QString TSettings::InitialSMTPSender()
{
    // The two-argument arg() fills both markers in one pass, so a "%" in an inserted text is not
    // taken for a marker. %COMPUTERNAME is stored literally.
    return QStringLiteral("%1 [%2]").arg(QString::fromUtf16(bm::ProductTitle), QStringLiteral("%COMPUTERNAME"));
}

QString TSettings::InitialSMTPSubject()
{
    return QStringLiteral("%1 [%2] (%3)")
        .arg(QString::fromUtf16(bm::ProductTitle), QStringLiteral("%COMPUTERNAME"), QStringLiteral("%DATENOTIME"));
}

QString TSettings::DefaultListPath() const
{
    return QDir(m_programFolder).filePath(QStringLiteral("DB/Main List.lst"));
}

void TSettings::ResetSettings()
{
// The initial expressions are evaluated on each call, so "Mail time" becomes the moment of the
// reset.
#define VW_RESET(kind, name, key, initial) Set##name(initial);
    VW_ENGINE_SETTINGS(VW_RESET)
#undef VW_RESET
}

void TSettings::ReadSettingsLines(const QStringList &lines)
{
    const TKeyValueReader r(lines);
// Every setting is assigned, whether or not its line is present, so nothing survives from before
// the read. A file without "Mail scheduled" turns it to false although its initial value is true.
#define VW_READ(kind, name, key, initial)                                                   \
    {                                                                                       \
        VW_SETTING_TYPE_##kind v{};                                                         \
        read##kind(r, key, v, VW_SETTING_TYPE_##kind(initial));                             \
        Set##name(v);                                                                       \
    }
    VW_ENGINE_SETTINGS(VW_READ)
#undef VW_READ
    // Without a list file the interface and the engine would have no tasks at all.
    const bool defaulted = GetCurrentList().trimmed().isEmpty();
    if (defaulted)
        SetCurrentList(DefaultListPath());
    // Locked only now because the accessors used above take m_cs themselves, and a QMutex is not
    // recursive: holding it any earlier would deadlock.
    QMutexLocker lock(&m_cs);
    m_currentListDefaulted = defaulted;
}

QStringList TSettings::SettingsLines() const
{
    TKeyValueWriter w;
#define VW_WRITE(kind, name, key, initial) write##kind(w, key, Get##name());
    VW_ENGINE_SETTINGS(VW_WRITE)
#undef VW_WRITE
    return w.Lines();
}

bool TSettings::LoadSettings(QString *error)
{
    vw::platform::TNamedMutexLocker lock(m_iniMutex);
    if (!lock.isLocked()) {
        if (error)
            *error = QStringLiteral("Cannot take the ini mutex: %1").arg(m_iniMutex.errorString());
        return false;
    }
    QStringList lines;
    // The settings are touched only after the whole file has been read, so a failed read leaves
    // them as they were.
    if (!ReadTextFile(m_filePath, lines, error))
        return false;
    ReadSettingsLines(lines);
    return true;
}

bool TSettings::SaveSettings(bool reset, QString *error)
{
    vw::platform::TNamedMutexLocker lock(m_iniMutex);
    if (!lock.isLocked()) {
        if (error)
            *error = QStringLiteral("Cannot take the ini mutex: %1").arg(m_iniMutex.errorString());
        return false;
    }
    // Resetting after the lock is taken means that a lock failure changes nothing. If the write
    // below fails, however, the settings in memory stay reset.
    if (reset)
        ResetSettings();
    if (!WriteTextFile(m_filePath, SettingsLines(), error))
        return false;
    GrantAccessToEveryone(m_programFolder, m_filePath);
    return true;
}

bool TSettings::CheckTemporaryFolder(const QString &fallback)
{
    // False means that the setting was replaced, not that no folder was found; the fallback itself
    // is not probed. The change stays in memory until SaveSettings is called.
    if (canWriteIn(GetTemporaryDirectory()))
        return true;
    const QString system = TemporaryFolder();
    SetTemporaryDirectory(system);
    if (!canWriteIn(system))
        SetTemporaryDirectory(IncludeTrailingBackslash(fallback));
    return false;
}

QStringList TSettings::ReadHistory(const QString &taskID) const
{
    // The "::" is needed here and in the methods below: the plain name would find the member
    // itself, which hides the free function.
    return ::ReadHistory(m_dbFolder, taskID, m_programFolder);
}

bool TSettings::WriteHistory(const QString &taskID, const QStringList &lines, QString *error) const
{
    return ::WriteHistory(m_dbFolder, taskID, lines, m_programFolder, error);
}

void TSettings::EnsureHistory(const QString &taskID) const
{
    ::EnsureHistory(m_dbFolder, taskID, m_programFolder);
}

void TSettings::DeleteHistory(const QString &taskID) const
{
    ::DeleteHistory(m_dbFolder, taskID);
}
