#pragma once
#include "platform/NamedMutex.h"

#include <QString>
#include <QStringList>

// The interface settings file, in the order in which it is written: kind, member, key, initial
// value. A missing boolean reads false, a missing text empty, an integer that is missing or does
// not convert reads its initial value.
#define VW_UI_SETTINGS(X)                                                                       \
    X(Bool, ShowWelcomeScreen, "Show welcome screen", true)                                     \
    X(Bool, ShowHints, "Show hints", true)                                                      \
    X(Text, FontName, "Font name", QStringLiteral("Tahoma"))                                    \
    X(Int, FontSize, "Font size", 8)                                                            \
    X(Int, FontCharSet, "Font CharSet", 1)                                                      \
    X(Bool, ConfirmClose, "Confirm Close", true)                                                \
    X(Int, HotKey, "Hot key", 1)                                                                \
    X(Text, FontNameLog, "Font name log", QStringLiteral("Courier New"))                        \
    X(Int, FontSizeLog, "Font size log", 8)                                                     \
    X(Int, FontCharSetLog, "Font CharSet log", 1)                                               \
    X(Bool, WordWrap, "Word wrap", false)                                                       \
    X(Bool, ShowIconsInTabs, "Show icons in tabs", true)                                        \
    X(Bool, SaveAdvancedSettings, "Save advanced settings", false)                              \
    X(Bool, DeferenceLinks, "Deference links", false)                                           \
    X(Bool, AutomaticallyConvertPathsToUNC, "Automatically convert paths to UNC", true)         \
    X(Int, HintColor, "Hint color", 14811135)                                                   \
    X(Int, HintHideTime, "Hint hide time", 5000)                                                \
    X(Bool, CalculateSize, "Calculate size", true)                                              \
    X(Bool, ShowBackupHints, "Show backup hints", true)                                         \
    X(Bool, ShowADialogWhenABackupIsDone, "Show a dialog when a backup is done", false)         \
    X(Bool, PlaySound, "Play sound", false)                                                     \
    X(Text, FileToPlay, "File to play", QString())                                              \
    X(Bool, ShowPercent, "Show percent", false)                                                 \
    X(Bool, ClearLogTabWhenABackupBegins, "Clear log tab when a backup begins", true)           \
    X(Bool, ConfirmRun, "Confirm run", true)                                                    \
    X(Bool, ConfirmAbort, "Confirm abort", true)                                                \
    X(Bool, ForceInternalHelp, "Force internal help", true)                                     \
    X(Bool, NavigateInternally, "Navigate internally", true)                                    \
    X(Bool, AutomaticallyShowTheLogFile, "Automatically show the log file", true)               \
    X(Bool, ShowGrid, "Show grid", false)

// The positions file, in the order in which it is written: member, key, initial value, read
// default. W and H are the screen size; defaults may use the values read before them.
#define VW_UI_POSITIONS(X)                                                                      \
    X(Left, "Left", m_screenWidth / 2 - 400, 0)                                                 \
    X(Top, "Top", m_screenHeight / 2 - 300, 0)                                                  \
    X(Width, "Width", 800, 800)                                                                 \
    X(Height, "Height", 600, 600)                                                               \
    X(VerticalMainSplitter, "Vertical main splitter", 200, 200)                                 \
    X(MainListView, "Main list view", 0, 0)                                                     \
    X(MainColumn0, "Main column 0", 180, 180)                                                   \
    X(MainColumn1, "Main column 1", 100, 100)                                                   \
    X(MainColumn2, "Main column 2", 100, 100)                                                   \
    X(PropertyColumn0, "Property column 0", 200, 200)                                           \
    X(PropertyColumn1, "Property column 1", 200, 200)                                           \
    X(HistoryColumn0, "History column 0", 200, 200)                                             \
    X(HistoryColumn1, "History column 1", 200, 200)                                             \
    X(PropertyColumn2, "Property column 2", 200, 200)                                           \
    X(BackupWindowLeft, "Backup window left", m_screenWidth / 2 - 400, 0)                       \
    X(BackupWindowTop, "Backup window top", m_screenHeight / 2 - 300, 0)                        \
    X(BackupWindowWidth, "Backup window width", 800, 800)                                       \
    X(BackupWindowHeight, "Backup window height", 600, 600)                                     \
    X(BackupWindowColumn0, "Backup window column 0", 180, 180)                                  \
    X(BackupWindowColumn1, "Backup window column 1", 620, 180)                                  \
    X(ServiceWidth, "Service width", 600, 600)                                                  \
    X(ServiceHeight, "Service height", 400, 400)                                                \
    X(ServiceLeft, "Service left", m_screenWidth / 2 - 400, m_screenWidth / 2 - ServiceWidth / 2) \
    X(ServiceTop, "Service top", m_screenHeight / 2 - 300, m_screenHeight / 2 - ServiceHeight / 2) \
    X(ServiceColumn0Width, "Service column 0 width", 200, ServiceWidth / 3)                     \
    X(ServiceColumn1Width, "Service column 1 width", 200, ServiceWidth / 3)                     \
    X(ServiceColumn2Width, "Service column 2 width", 200, ServiceWidth / 3)

#define VW_UI_TYPE_Text QString
#define VW_UI_TYPE_Bool bool
#define VW_UI_TYPE_Int int

// The interface's own preferences and window places, in two files per user in the Settings
// folder. The windows read and assign the fields directly (main thread only); changes reach the
// files through the save operations, which, like the loads, hold the UI settings mutex.
//
// The history list's first two column widths are written under their own keys, "History column 0"
// and "History column 1". Older files wrote them as second "Property column 0" and
// "Property column 1" lines; those are still read when the own keys are missing.
class TUISettings
{
public:
    // Creates each file with its initial values when it does not exist (a failure is kept in
    // CreateError()); reads neither. An empty user name is replaced by "DefaultUser".
    TUISettings(const QString &settingsFolder, const QString &programFolder, int screenWidth, int screenHeight,
                const QString &userName);
    // The same for the user of this process.
    TUISettings(const QString &settingsFolder, const QString &programFolder, int screenWidth, int screenHeight);
    ~TUISettings();
    TUISettings(const TUISettings &) = delete;
    TUISettings &operator=(const TUISettings &) = delete;

#define VW_UI_DECLARE(kind, name, key, initial) VW_UI_TYPE_##kind name{};
    VW_UI_SETTINGS(VW_UI_DECLARE)
#undef VW_UI_DECLARE
#define VW_UI_DECLARE_POS(name, key, initial, def) int name = 0;
    VW_UI_POSITIONS(VW_UI_DECLARE_POS)
#undef VW_UI_DECLARE_POS

    QString CreateError() const { return m_createError; }
    QString InterfaceSettingsPath() const { return m_settingsPath; }
    QString WindowPositionsPath() const { return m_positionsPath; }
    int ScreenWidth() const { return m_screenWidth; }
    int ScreenHeight() const { return m_screenHeight; }

    // False with *error when the file cannot be read or written.
    bool LoadInterfaceSettings(QString *error = nullptr);
    bool LoadWindowPositions(QString *error = nullptr);
    bool SaveInterfaceSettings(bool reset, QString *error = nullptr);
    bool SaveWindowPositions(bool reset, QString *error = nullptr);

    // The fields from and as the lines of each file.
    void ReadInterfaceSettingsLines(const QStringList &lines);
    void ReadWindowPositionsLines(const QStringList &lines);
    QStringList InterfaceSettingsLines() const;
    QStringList WindowPositionsLines() const;
    void ResetInterfaceSettings();
    void ResetWindowPositions();

private:
    bool loadFile(const QString &path, void (TUISettings::*apply)(const QStringList &), QString *error);
    bool saveFile(const QString &path, const QStringList &lines, QString *error);

    QString m_settingsFolder;
    QString m_programFolder;
    int m_screenWidth = 0;
    int m_screenHeight = 0;
    QString m_settingsPath;
    QString m_positionsPath;
    QString m_createError;
    vw::platform::TNamedMutex m_mutex;
};
