#pragma once
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

namespace vw::net {
class FtpClient;
}

namespace vw::engine {

struct TFtpUploadOptions
{
    bool limitSpeed = false;
    qint64 maxBitsPerSecond = 0;
    bool createFolder = true;   // a missing working directory is made
};

// A backup's way onto an FTP server. Remote folders are made as needed; every file goes up under
// a temporary name and is renamed when complete, so nothing unfinished looks finished.
class TFtpDestination
{
public:
    TFtpDestination(const QString &address, const TFtpUploadOptions &options, const std::atomic_bool &abort);
    ~TFtpDestination();

    // Connects and goes to the working directory (made when missing and allowed).
    bool Open(QString *error);
    void Close();

    // The working directory as an absolute remote path without a trailing "/" ("/" for the root).
    QString Root() const { return m_root; }
    static QString Join(const QString &folder, const QString &relative);
    // The host and folder for log lines, never the password.
    QString DisplayText() const { return m_display; }

    bool MakePath(const QString &folder, QString *error);
    // Names in a remote folder; empty when it cannot be listed.
    QSet<QString> Names(const QString &folder);
    // Uploads `localPath` to `remotePath` through a temporary name; `progress` gets the bytes done
    // and returns false to stop.
    bool Put(const QString &localPath, const QString &remotePath, const std::function<bool(qint64)> &progress,
             QString *error);
    // Fetches a remote file when it exists; false with an empty error when it does not.
    bool Get(const QString &remotePath, const QString &localPath, QString *error);
    bool Rename(const QString &from, const QString &to, QString *error);
    // Removes a remote folder with everything in it. Links (and folders not known to be no link)
    // are deleted as files, never entered; names that are no plain name are left alone (an error);
    // no deeper than vw::net::MaxDeletionDepth levels.
    bool DeleteTree(const QString &folder, QString *error);
    // What deletions did besides their work (links deleted as files), once.
    QStringList TakeNotes();

private:
    bool DeleteTreeLevel(const QString &folder, int depth, QString *error);

    QString m_address;
    TFtpUploadOptions m_options;
    const std::atomic_bool &m_abort;
    std::unique_ptr<vw::net::FtpClient> m_client;
    QString m_root;
    QString m_display;
    QSet<QString> m_made;   // folders known to exist
    QStringList m_notes;
};

} // namespace vw::engine
