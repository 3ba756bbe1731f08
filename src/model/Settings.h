#pragma once
#include "model/Task.h"
#include "platform/NamedMutex.h"

#include <QMutex>
#include <QString>

// The engine settings in the order in which the settings file writes them:
// kind, name, key, initial value (what a new file receives). Booleans and texts read as false and
// empty when their key is missing; integers read as their initial value; "Mail time" as the
// current time; "Use pipes" as its initial value when empty.
#define VW_ENGINE_SETTINGS(X)                                                                          \
    X(Text, CurrentList, "Current list", DefaultListPath())                                            \
    X(Text, Language, "Language", QString::fromUtf16(bm::DefaultLanguage))                             \
    X(Bool, Log, "Log", true)                                                                          \
    X(Bool, LogErrorsOnly, "Log errors only", false)                                                   \
    X(Bool, LogVerbose, "Log verbose", false)                                                          \
    X(Bool, LogRealTime, "Log real time", true)                                                        \
    X(Secret, Password, "Password", QString())                                                         \
    X(Bool, ProtectUI, "Protect UI", false)                                                            \
    X(Bool, ProtectMainWindow, "Protect main window", false)                                           \
    X(Bool, ClearPasswordCache, "Clear password cache", true)                                          \
    X(Bool, MailLog, "Mail log", false)                                                                \
    X(Bool, MailAfterBackup, "Mail after backup", false)                                               \
    X(Bool, MailScheduled, "Mail scheduled", true)                                                     \
    X(Bool, MailAsAttachment, "Mail as attachment", true)                                              \
    X(Bool, MailIfErrorsOnly, "Mail if errors only", false)                                            \
    X(Bool, DeleteLogOnMail, "Delete log on mail", true)                                               \
    X(Date, MailTime, "Mail time", NowAsDouble())                                                      \
    X(Text, SMTPSender, "SMTP Sender", InitialSMTPSender())                                            \
    X(Text, SMTPSenderAddress, "SMTP Sender Address", QString())                                       \
    X(Text, SMTPDestinatary, "SMTP Destinatary", QString())                                            \
    X(Text, SMTPHost, "SMTP Host", QString())                                                          \
    X(Int, SMTPPort, "SMTP Port", 25)                                                                  \
    X(Text, SMTPSubject, "SMTP Subject", InitialSMTPSubject())                                         \
    X(Int, SMTPAuthentication, "SMTP Authentication", 0)                                               \
    X(Text, SMTPID, "SMTP ID", QString())                                                              \
    X(Secret, SMTPPassword, "SMTP Password", QString())                                                \
    X(Text, SMTPHeloName, "SMTP Helo Name", QString())                                                 \
    X(Bool, SMTPPipeline, "SMTP Pipeline", true)                                                       \
    X(Bool, SMTPUseEhlo, "SMTP Use Ehlo", true)                                                        \
    X(Text, SMTPRootCertificate, "SMTP Root certificate", QString())                                   \
    X(Int, ReadTimeout, "Read timeout", 10000)                                                         \
    X(Int, ConnectionTimeout, "Connection timeout", 10000)                                             \
    X(Text, TemporaryDirectory, "Temporary directory", TemporaryFolder())                              \
    X(Bool, ShowExactPercent, "Show exact percent", true)                                              \
    X(Bool, UseCurrentDesktop, "Use current desktop", true)                                            \
    X(Bool, ForceFirstFull, "Force first full", true)                                                  \
    X(Text, DateTimeFormat, "Date/Time format", QStringLiteral("yyyy-mm-dd hh;nn;ss"))                 \
    X(Bool, DoNotSeparateDatetime, "Do not separate datetime", false)                                  \
    X(Bool, DoNotUseSpaces, "Do not use spaces", false)                                                \
    X(Bool, UseShellFunctionsOnly, "Use shell functions only", false)                                  \
    X(Bool, UseAlternativeMethods, "Use alternative methods", true)                                    \
    X(Bool, LowPriority, "Low priority", false)                                                        \
    X(Int, CopyBuffer, "Copy buffer", 49152)                                                           \
    X(Bool, CheckNonCompressedCRC, "Check non compressed CRC", false)                                  \
    X(Bool, CopyAttributes, "Copy attributes", true)                                                   \
    X(Bool, CopyTimestamps, "Copy timestamps", true)                                                   \
    X(Bool, CopyNTFSPermissions, "Copy NTFS permissions", false)                                       \
    X(Bool, ParkFirstBackup, "Park first backup", true)                                                \
    X(Bool, DeleteEmptyFolders, "Delete empty folders", false)                                         \
    X(Bool, AlwaysCreateDestinationFolder, "Always create destination folder", true)                   \
    X(Bool, AbsolutePaths, "Absolute paths", false)                                                    \
    X(Int, ZipCompressionLevel, "Zip compression level", 6)                                            \
    X(Bool, UseTaskNamesInArchiveNames, "Use task names in archive names", false)                      \
    X(Bool, CheckTheCRCForCompressedArchives, "Check the CRC for compressed archives", true)           \
    X(Bool, ZipAdvancedNaming, "Zip advanced naming", false)                                           \
    X(Bool, UseOEMFileNamesInArchives, "Use OEM file names in archives", true)                         \
    X(Int, UseZip64, "Use Zip64", 1)                                                                   \
    X(Text, UncompressedExtensions, "Uncompressed extensions", QStringLiteral(".mp3,.mpeg,.zip,.rar,.arj,.jpg,.jpeg")) \
    X(Int, SQXLevel, "SQX level", 2)                                                                   \
    X(Int, SQXDictionary, "SQX dictionary", 7)                                                         \
    X(Int, SQXRecovery, "SQX recovery", 0)                                                             \
    X(Bool, SQXExternalRecoveryFile, "SQX external recovery file", false)                              \
    X(Bool, SQXExeCompression, "SQX exe compression", true)                                            \
    X(Bool, SQXMultimediaCompression, "SQX multimedia compression", true)                              \
    X(Bool, SQXSolidArchives, "SQX solid archives", false)                                             \
    X(Bool, LimitFTPSpeed, "Limit FTP speed", false)                                                   \
    X(Int, MaxFTPSpeed, "Max FTP speed", 28672)                                                        \
    X(Text, FTPASCIIExtensions, "FTP ASCII extensions", QString())                                     \
    X(Bool, KillWhenShuttingDown, "Kill when shutting down", false)                                    \
    X(Bool, AutomaticallyCheckForNewVersions, "Automatically check for new versions", true)            \
    X(Bool, RunOldBackups, "Run old backups", false)                                                   \
    X(Bool, RunOldBackupsWithoutAsking, "Run old backups without asking", false)                       \
    X(Bool, PropagateMasks, "Propagate masks", false)                                                  \
    X(Pipes, UsePipes, "Use pipes", IsNT6())

#define VW_SETTING_TYPE_Text QString
#define VW_SETTING_TYPE_Secret QString
#define VW_SETTING_TYPE_Bool bool
#define VW_SETTING_TYPE_Pipes bool
#define VW_SETTING_TYPE_Int int
#define VW_SETTING_TYPE_Date double

// The engine settings file (shared with the engine) and the task list in force. Every setting is
// read and written under the object's lock, one field at a time, so any thread may read a setting;
// the file is read and written under the ini mutex.
class TSettings : public TTaskList
{
public:
    // Creates the settings file with the initial values when it does not exist; a failure to do
    // so is kept in CreateError().
    TSettings(const QString &settingsFolder, const QString &dbFolder, const QString &programFolder);
    ~TSettings() override;

    QString CreateError() const { return m_createError; }
    QString FilePath() const { return m_filePath; }
    QString SettingsFolder() const { return m_settingsFolder; }

    // Reads the file into the settings. False with *error when it cannot be read.
    bool LoadSettings(QString *error = nullptr);
    // With reset, first gives every setting its initial value; then writes all settings.
    bool SaveSettings(bool reset, QString *error = nullptr);
    // The settings from (and as) the lines of a settings file.
    void ReadSettingsLines(const QStringList &lines);
    QStringList SettingsLines() const;
    void ResetSettings();

    QString DefaultListPath() const;
    // True when the last read found no "Current list" (an older or hand-written file) and used
    // DefaultListPath() in its place; the caller logs it.
    bool CurrentListDefaulted() const
    {
        QMutexLocker lock(&m_cs);
        return m_currentListDefaulted;
    }
    // Makes sure "Temporary directory" can be written; otherwise replaces it by the system's
    // temporary folder or, failing that, by the fallback. True when it was usable as it stood.
    bool CheckTemporaryFolder(const QString &fallback);

    QString TaskListPath() const override { return GetCurrentList(); }

    static QStringList SettingKeys();

    // History files of the DB folder.
    QStringList ReadHistory(const QString &taskID) const;
    bool WriteHistory(const QString &taskID, const QStringList &lines, QString *error = nullptr) const;
    void EnsureHistory(const QString &taskID) const;
    void DeleteHistory(const QString &taskID) const;

#define VW_SETTING_ACCESSORS(kind, name, key, initial)                          \
    VW_SETTING_TYPE_##kind Get##name() const                                    \
    {                                                                           \
        QMutexLocker lock(&m_cs);                                               \
        return m_##name;                                                        \
    }                                                                           \
    void Set##name(const VW_SETTING_TYPE_##kind &value)                         \
    {                                                                           \
        QMutexLocker lock(&m_cs);                                               \
        if (!(m_##name == value))                                               \
            m_##name = value;                                                   \
    }
    VW_ENGINE_SETTINGS(VW_SETTING_ACCESSORS)
#undef VW_SETTING_ACCESSORS

private:
    static QString InitialSMTPSender();
    static QString InitialSMTPSubject();

    QString m_settingsFolder;
    QString m_filePath;
    QString m_createError;
    vw::platform::TNamedMutex m_iniMutex;
    mutable QMutex m_cs;
    bool m_currentListDefaulted = false;

#define VW_SETTING_FIELD(kind, name, key, initial) VW_SETTING_TYPE_##kind m_##name{};
    VW_ENGINE_SETTINGS(VW_SETTING_FIELD)
#undef VW_SETTING_FIELD
};
