#pragma once
#include <QString>

// What the objects shared with the engine are created with. On this system the object files
// live in two folders (global and session) that must belong to the user or root and must not be
// writable by others; each object file is created readable and writable by owner and group.
struct TSecurityAttributes
{
    bool valid = false;           // both folders exist and are safe
    QString globalObjectFolder;   // names with "Global\" and every pipe
    QString sessionObjectFolder;  // names without it
    QString error;                // why they are not valid
};

// The program's folders, the names of its per-user files, and the shared security attributes.
// One instance lives from start-up to exit. Every folder ends in "/".
class TGlobalUtils
{
public:
    // Computes every folder from the program folder; checks (and creates) the object folders.
    TGlobalUtils(const QString &programFolder, bool serviceMode);

    // Creates the DB, Help, Settings and Languages folders, in this order, each when missing and
    // one level only, and grants the engine access to it. The Tutorial folder is not created.
    // Returns false when one of them could not be created (it then stays missing).
    bool EnsureFolders();

    QString programFolder() const { return m_program; }
    QString dbFolder() const { return m_db; }
    QString helpFolder() const { return m_help; }
    QString tutorialFolder() const { return m_tutorial; }
    QString settingsFolder() const { return m_settings; }
    QString languagesFolder() const { return m_languages; }
    bool serviceMode() const { return m_service; }
    const TSecurityAttributes &securityAttributes() const { return m_security; }

    // The user's name as the settings files use it: the system's name for the user of this
    // process, or "DefaultUser" when there is none.
    QString userName() const { return m_userName; }
    void setUserName(const QString &systemName);

    // Files in the Settings folder.
    QString engineSettingsFile() const;   // "VWEngine.ini"
    QString uiSettingsFile() const;       // "<user> Settings.ini"
    QString positionsFile() const;        // "<user> Positions.ini"
    QString lastUsedFile() const;         // "<user> Last Used.ini"

    // Name of the engine settings file: the engine library's name with the extension ".ini".
    static QString EngineSettingsFileName();
    // The system's name for the user of this process (at most 255 characters), empty when none.
    static QString SystemUserName();

private:
    QString m_program;
    QString m_db;
    QString m_help;
    QString m_tutorial;
    QString m_settings;
    QString m_languages;
    bool m_service = false;
    QString m_userName;
    TSecurityAttributes m_security;
};
