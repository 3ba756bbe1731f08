#pragma once
#include <QString>
#include <QStringList>

// A small registry-key object. On this system the one key the program keeps, the run-at-logon
// key, lives in the autostart folders: the current user's hive is the user's autostart folder,
// the machine's hive the system's one (see platform/Autostart.h). Other keys cannot be opened.

enum class TRegistryRoot { CurrentUser, LocalMachine };
enum class TRegistryAccess { Read, Full };

inline constexpr char16_t RunKeyPath[] = u"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

class TKesRegistryW
{
public:
    TRegistryRoot RootKey = TRegistryRoot::CurrentUser;
    TRegistryAccess Access = TRegistryAccess::Full;
    // Kept for callers that set it; every write here is made durable at once.
    bool LazyWrite = true;

    // Opens a key; a path without a leading "\" is relative to the key already open.
    // canCreate creates a missing key (needs full access).
    bool OpenKey(const QString &key, bool canCreate);
    void CloseKey();
    bool HasOpenKey() const { return !m_dir.isEmpty(); }
    QString CurrentPath() const { return m_path; }

    // Writes a string value (needs full access).
    bool WriteString(const QString &name, const QString &value);
    // Reads a string value; false when there is none.
    bool ReadString(const QString &name, QString &value) const;
    bool DeleteValue(const QString &name);
    // The names of the values of the open key.
    bool GetValueNames(QStringList &names) const;

    QString LastError() const { return m_error; }

private:
    QString m_path; // registry path of the open key
    QString m_dir;  // its folder
    QString m_error;
};
