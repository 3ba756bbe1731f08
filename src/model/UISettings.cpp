/*
 * Keeps one user's interface preferences and window places as plain fields and moves them to and
 * from two key and value text files. The two macro tables in the header drive this: an operation
 * defines a small macro and expands a table with it, so it handles the fields in table order.
 * Loading goes from the file through a key-value reader into the fields, saving from the fields
 * through a writer into a full replacement of the file. The named mutex opened in the constructor
 * is held during each load and save.
 */
#include "model/UISettings.h"

#include "model/AccessGrant.h"
#include "model/Conversions.h"
#include "model/GlobalUtils.h"
#include "model/KeyValueFile.h"
#include "model/TextFile.h"
#include "model/bmConstants.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The read and write helpers are called by names that the table macros paste together from the
// kind column, so a new kind needs one of each. The last parameter is unnamed here and in
// readBool: it only matches the common call, and the table's initial value is not used as a
// fallback.
void readText(const TKeyValueReader &r, const char *key, QString &out, const QString &)
{
    out = r.Text(QLatin1StringView(key));
}
void readBool(const TKeyValueReader &r, const char *key, bool &out, bool)
{
    out = r.Bool(QLatin1StringView(key));
}
void readInt(const TKeyValueReader &r, const char *key, int &out, int def)
{
    out = r.Int(QLatin1StringView(key), def);
}

void writeText(TKeyValueWriter &w, const char *key, const QString &v) { w.Add(QLatin1StringView(key), v); }
void writeBool(TKeyValueWriter &w, const char *key, bool v) { w.AddBool(QLatin1StringView(key), v); }
void writeInt(TKeyValueWriter &w, const char *key, int v) { w.AddInt(QLatin1StringView(key), v); }

// A history column width: its own key, else the second line of the property column's key that
// older files wrote in its place.
int readHistoryColumn(const TKeyValueReader &r, const char *key, const char *oldKey, int def)
{
    QString v;
    // A line under the column's own key decides: the older line is not looked at, even when this
    // value is not a number.
    if (r.Find(QLatin1StringView(key), &v))
        return TextToIntDef(v, def);
    if (r.FindOccurrence(QLatin1StringView(oldKey), 1, &v))
        return TextToIntDef(v, def);
    return def;
}

} // namespace

TUISettings::TUISettings(const QString &settingsFolder, const QString &programFolder, int screenWidth,
                         int screenHeight, const QString &userName)
    : m_settingsFolder(settingsFolder), m_programFolder(programFolder), m_screenWidth(screenWidth),
      m_screenHeight(screenHeight)
{
    // Has to come before the saves below, which lock this mutex.
    m_mutex.open(bm::UISettingsMutexName());
    const QString user = userName.isEmpty() ? QString::fromUtf16(bm::DefaultUserName) : userName;
    const QDir dir(settingsFolder);
    m_settingsPath = dir.filePath(QStringLiteral("%1 Settings.ini").arg(user));
    m_positionsPath = dir.filePath(QStringLiteral("%1 Positions.ini").arg(user));
    // Gives the fields usable values even when both files exist, since nothing is read until a
    // load is called.
    ResetInterfaceSettings();
    ResetWindowPositions();
    if (!QFileInfo::exists(m_settingsPath))
        SaveInterfaceSettings(true, &m_createError);
    // The first failure is the one kept: when the settings file already left an error, this one is
    // not stored.
    if (!QFileInfo::exists(m_positionsPath))
        SaveWindowPositions(true, m_createError.isEmpty() ? &m_createError : nullptr);
}

TUISettings::TUISettings(const QString &settingsFolder, const QString &programFolder, int screenWidth,
                         int screenHeight)
    : TUISettings(settingsFolder, programFolder, screenWidth, screenHeight, TGlobalUtils::SystemUserName())
{
}

TUISettings::~TUISettings() = default;

void TUISettings::ResetInterfaceSettings()
{
#define VW_UI_RESET(kind, name, key, initial) name = initial;
    VW_UI_SETTINGS(VW_UI_RESET)
#undef VW_UI_RESET
}

// The places depend on the screen size members: on 1920 x 1080, Left becomes 960 - 400 = 560 and
// Top 540 - 300 = 240.
void TUISettings::ResetWindowPositions()
{
#define VW_UI_RESET_POS(name, key, initial, def) name = initial;
    VW_UI_POSITIONS(VW_UI_RESET_POS)
#undef VW_UI_RESET_POS
}

void TUISettings::ReadInterfaceSettingsLines(const QStringList &lines)
{
    const TKeyValueReader r(lines);
#define VW_UI_READ(kind, name, key, initial) read##kind(r, key, name, initial);
    VW_UI_SETTINGS(VW_UI_READ)
#undef VW_UI_READ
}

// Assigns every field of the table, so a missing key gives the read default, not the value held
// before. The history columns are read with the table and then again with the fallback to the
// older lines.
void TUISettings::ReadWindowPositionsLines(const QStringList &lines)
{
    const TKeyValueReader r(lines);
    // In table order: the defaults of the services dialog use its width and height just read.
#define VW_UI_READ_POS(name, key, initial, def) name = r.Int(QLatin1StringView(key), def);
    // With a service width of 900 just read and a screen 1920 wide, a missing "Service left" gives
    // 960 - 450 = 510 and a missing service column width 300.
    VW_UI_POSITIONS(VW_UI_READ_POS)
#undef VW_UI_READ_POS
    HistoryColumn0 = readHistoryColumn(r, "History column 0", "Property column 0", 200);
    HistoryColumn1 = readHistoryColumn(r, "History column 1", "Property column 1", 200);
}

QStringList TUISettings::InterfaceSettingsLines() const
{
    TKeyValueWriter w;
#define VW_UI_WRITE(kind, name, key, initial) write##kind(w, key, name);
    VW_UI_SETTINGS(VW_UI_WRITE)
#undef VW_UI_WRITE
    return w.Lines();
}

// Writes each table key once, so a file with the older doubled property column lines takes the
// current form at the next save.
QStringList TUISettings::WindowPositionsLines() const
{
    TKeyValueWriter w;
#define VW_UI_WRITE_POS(name, key, initial, def) w.AddInt(QLatin1StringView(key), name);
    VW_UI_POSITIONS(VW_UI_WRITE_POS)
#undef VW_UI_WRITE_POS
    return w.Lines();
}

// Both early returns come before apply runs, so a failed load leaves the fields as they were.
bool TUISettings::loadFile(const QString &path, void (TUISettings::*apply)(const QStringList &), QString *error)
{
    vw::platform::TNamedMutexLocker lock(m_mutex);
    if (!lock.isLocked()) {
        if (error)
            *error = QStringLiteral("Cannot take the UI settings mutex: %1").arg(m_mutex.errorString());
        return false;
    }
    QStringList lines;
    if (!ReadTextFile(path, lines, error))
        return false;
    (this->*apply)(lines);
    return true;
}

// Takes no lock itself; the caller must already hold the mutex.
bool TUISettings::saveFile(const QString &path, const QStringList &lines, QString *error)
{
    if (!WriteTextFile(path, lines, error))
        return false;
    // Needed after every write, because WriteTextFile makes a new file private and strips other
    // users' permissions from a rewritten one.
    GrantAccessToEveryone(m_programFolder, path);
    return true;
}

bool TUISettings::LoadInterfaceSettings(QString *error)
{
    return loadFile(m_settingsPath, &TUISettings::ReadInterfaceSettingsLines, error);
}

bool TUISettings::LoadWindowPositions(QString *error)
{
    return loadFile(m_positionsPath, &TUISettings::ReadWindowPositionsLines, error);
}

bool TUISettings::SaveInterfaceSettings(bool reset, QString *error)
{
    vw::platform::TNamedMutexLocker lock(m_mutex);
    if (!lock.isLocked()) {
        if (error)
            *error = QStringLiteral("Cannot take the UI settings mutex: %1").arg(m_mutex.errorString());
        return false;
    }
    // Done only once the lock is held, so a failed lock leaves the fields alone; after a failed
    // write they stay reset.
    if (reset)
        ResetInterfaceSettings();
    return saveFile(m_settingsPath, InterfaceSettingsLines(), error);
}

bool TUISettings::SaveWindowPositions(bool reset, QString *error)
{
    vw::platform::TNamedMutexLocker lock(m_mutex);
    if (!lock.isLocked()) {
        if (error)
            *error = QStringLiteral("Cannot take the UI settings mutex: %1").arg(m_mutex.errorString());
        return false;
    }
    if (reset)
        ResetWindowPositions();
    return saveFile(m_positionsPath, WindowPositionsLines(), error);
}
