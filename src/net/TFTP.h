#pragma once
#include "model/FTPAddress.h"

#include <QString>
#include <functional>
#include <memory>

class TTranslator;

namespace vw::net {
class FtpClient;
}

// Settings of a TFTP run. Of the engine's copy settings, deleting needs only the speed limit.
struct TFTPParameters
{
    const TTranslator *Texts = nullptr;   // message texts; required
    bool LimitSpeed = false;
    qint64 MaxSpeed = 0;                  // bits per second, with LimitSpeed
    bool SlowMode = false;                // 300 ms pauses while listing and transferring
};

// Deletes backups that lie on an FTP server, reporting each step. Blocking: run it on a worker
// thread; every callback is called on that thread.
class TFTP
{
public:
    using CancelQuery = std::function<bool()>;
    // text, is error, status only
    using LogSink = std::function<void(const QString &text, bool isError, bool statusOnly)>;
    using BeforeDelete = std::function<void(const QString &name)>;

    explicit TFTP(const TFTPParameters &parameters);
    ~TFTP();   // disconnects
    TFTP(const TFTP &) = delete;
    TFTP &operator=(const TFTP &) = delete;

    void SetCancelQuery(CancelQuery query) { m_cancel = std::move(query); }
    void SetLogSink(LogSink sink) { m_log = std::move(sink); }
    void SetBeforeDelete(BeforeDelete hook) { m_beforeDelete = std::move(hook); }

    // The destination in use; false (and no change) when the text is no FTP address.
    bool SetDestination(const QString &address);
    const TFTPAddress &Destination() const { return m_address; }

    bool Connect();
    void Disconnect();
    bool IsConnected() const;
    bool ChangeDirectory(const QString &path, bool isError, bool statusOnly);
    bool DeleteRemoteFile(const QString &directory, const QString &name, bool logged);
    bool DeleteTree(const QString &directory);
    // items: comma text of comma texts of location items; kind 0 a file, others a directory.
    void DeleteBackups(const QString &destination, const QString &items);

    qint64 FileCounter() const { return m_fileCounter; }

private:
    bool Cancelled() const { return m_cancel && m_cancel(); }
    void Log(const QString &text, bool isError, bool statusOnly) const;
    bool DeleteTreeLevel(const QString &path, int depth);

    TFTPParameters m_parameters;
    TFTPAddress m_address;
    std::unique_ptr<vw::net::FtpClient> m_client;
    CancelQuery m_cancel;
    LogSink m_log;
    BeforeDelete m_beforeDelete;
    qint64 m_fileCounter = 0;
};
