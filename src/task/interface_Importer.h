#pragma once
#include "model/KesCommonW.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <vector>

class TTask;
class TTaskList;
class TFTPAddress;

// Passwords of the older task-list versions: a digit, a pad whose last characters carry the
// check value (shifted by 10), and the body shifted by the pad, all on 8-bit characters.
enum class TOldPasswordResult { Ok, CheckMismatch, Corrupted };
TOldPasswordResult DecodeOldPassword(const QByteArray &encoded, const QByteArray &check, QByteArray &plain);
// The decoded text; on failure empty with *failed set, or, with errorAsText, the decoder's
// error text ("KesEncryptError*-*Incorrect password", "KesCryptError*-*String corrupted").
QString DecodeOldPasswordText(const QString &encoded, const QString &check, bool errorAsText, bool *failed = nullptr);

// One FTP account of a version-7 list: the comma text of at least 38 fields.
class TFTPAccount7
{
public:
    static constexpr int FieldCount = 38;

    // False (and nothing read) when the text holds fewer than 38 fields.
    bool Read(const QString &text);
    // The address of the account, its passwords decoded with the check value and encrypted.
    // An account that was not read gives port 21, the folder "/", encrypted empty passwords,
    // and empty texts, zeros and false everywhere else.
    TFTPAddress ToAddress(const QString &check) const;

    bool Valid = false;
    QString UserName, Password, Host, Folder;
    int Port = 21;
    int TLSMode = 0, AuthenticationType = 4, DataProtection = 0, ProxyType = 2;
    QString ProxyHost;
    int ProxyPort = 8080;
    QString ProxyUserName, ProxyPassword;
    int DataPort = 0, MinPort = 0, MaxPort = 0;
    QString ExternalIP;
    bool Passive = false;
    int TransferTimeout = 10000, ConnectionTimeout = 10000;
    bool UseMLIS = false, UseExtendedDataPort = false, UseCCC = false, NatFastTrack = false;
    QString CertificateFile, CipherList, KeyFile, RootCertificate;
    int SSLMethod = 0, SSLMode = 3;
    QString VerifyFolders;
    int VerifyDepth = 0;
    bool VerifyPeer = false, FailIfNoPeer = false, VerifyClientOnce = false, Nagle = false;
    int Unused36 = 0;
    QString Unused37;
};

// Reads a task list of this version (8) or of one of the two older ones (6, 7) and appends its
// tasks to a task list. Reading and appending are apart so that the file, of any size, is read
// off the window thread, and the list is changed on it.
class TImporter
{
public:
    // check6, check7: the check values of the old password encoding.
    TImporter(const QString &check6, const QString &check7);
    ~TImporter();
    // The check values, when they are known only later (read off the window thread).
    void SetCheckValues(const QString &check6, const QString &check7)
    {
        m_check6 = check6;
        m_check7 = check7;
    }

    // Reads and converts the file. Returns 6, 7 or 8, or 0 when the file cannot be read or its
    // first line is no known marker. An empty file is written back as an empty list and gives 8.
    int Read(const QString &path);
    // The reading of the file's bytes alone: detection and blocks (an empty text gives 8).
    int Parse(const QByteArray &bytes);
    // Gives every task read a new ID and a safe name (and a new ID text as its name when the list
    // holds that name already) and appends it. Returns how many were appended. Runs on a worker
    // thread for a large file (the list takes each task under its lock); Progress() and Cancel()
    // may be called from any thread meanwhile.
    int Append(TTaskList &list);
    // Tasks appended so far and tasks to append in the running (or last) Append.
    std::pair<int, int> Progress() const { return {m_appended.load(), m_toAppend.load()}; }
    // Ends a running Append after the task it is appending.
    void Cancel() { m_cancel = true; }
    // Hands over the tasks read, unchanged (no new IDs): for checks of the reading alone.
    void TakeTasks(std::vector<std::unique_ptr<TTask>> &tasks)
    {
        tasks = std::move(m_tasks);
        m_tasks.clear();
    }
    // Both; the list is changed in memory only.
    int Import(const QString &path, TTaskList &list);

    QString Path() const { return m_path; }
    int Format() const { return m_format; }
    int TaskCount() const { return int(m_tasks.size()); }
    // Blocks that began but gave no task: cut off, or not a task block.
    int DroppedBlocks() const { return m_dropped; }
    // Complete blocks skipped because their task has no name.
    int NamelessBlocks() const { return m_nameless; }
    // The largest file read.
    static constexpr qint64 MaxFileBytes = qint64(256) * 1024 * 1024;
    // The reason a read gave 0.
    QString Error() const { return m_error; }

    // The name with every "/" and "\\" made a "-": a task name becomes part of file names.
    static QString SafeTaskName(const QString &name);

    // The three formats: first line, block start, block end.
    static const QString Marker6, End6, Marker7, End7, Marker8, End8;

private:
    std::unique_ptr<TTask> TaskFromBlock6(const QStringList &block) const;
    std::unique_ptr<TTask> TaskFromBlock7(const QStringList &block) const;
    QString LocationList6(const QString &value) const;
    QString LocationList7(const QString &value) const;
    QString FTPEntry6(const QString &text) const;

    QString m_path;
    QStringList m_lines;
    TKesTools m_tools;
    QString m_check6, m_check7;
    int m_format = 0;
    int m_dropped = 0;
    int m_nameless = 0;
    bool m_emptyText = false;
    QString m_error;
    std::atomic_int m_appended{0}, m_toAppend{0};
    std::atomic_bool m_cancel{false};
    std::vector<std::unique_ptr<TTask>> m_tasks;
};
