/*
 * Deletes backup files and folders over one FTP session and reports the steps as messages through
 * the log sink. DeleteBackups drives a whole run: it sets the destination, connects, passes files
 * to DeleteRemoteFile and folders to DeleteTree, then disconnects and logs the count.
 * DeleteTreeLevel empties a folder depth first and depends on the server's current folder, so the
 * code changes folder before it deletes. The session lives in m_client, which is null before
 * Connect and after Disconnect. The cancel query is polled between items as well as being handed
 * to the client.
 */
#include "net/TFTP.h"

#include "model/CommaText.h"
#include "model/KesCommonW.h"
#include "model/TextFormat.h"
#include "model/bmTranslator.h"
#include "net/FtpClient.h"
#include "net/FtpDeletion.h"

#include <QElapsedTimer>
#include <QThread>

TFTP::TFTP(const TFTPParameters &parameters) : m_parameters(parameters)
{
    // The parameters are copied but Texts is only borrowed: the translator must outlive this
    // object, since even the destructor may log. The assertion does nothing in release builds.
    Q_ASSERT(parameters.Texts);
}

TFTP::~TFTP()
{
    // Closing here, while all members still exist, lets the closing messages reach m_log. Left to
    // member destruction, m_client would go after m_log and m_cancel, which are declared later.
    Disconnect();
}

void TFTP::Log(const QString &text, bool isError, bool statusOnly) const
{
    if (m_log)
        m_log(text, isError, statusOnly);
}

bool TFTP::SetDestination(const QString &address)
{
    return m_address.ParseAddress(address);
}

bool TFTP::IsConnected() const
{
    return m_client && m_client->IsConnected();
}

bool TFTP::Connect()
{
    const TTranslator &texts = *m_parameters.Texts;
    if (m_client)
        Disconnect();
    vw::net::FtpSettings settings = vw::net::FtpSettings::FromAddress(m_address);
    settings.limitSpeed = m_parameters.LimitSpeed;
    settings.maxBitsPerSecond = m_parameters.MaxSpeed;
    settings.slowMode = m_parameters.SlowMode;
    m_client = std::make_unique<vw::net::FtpClient>(settings);
    m_client->SetCancelQuery(m_cancel);
    const QString host = m_address.Host;
    // The host is captured by value, so messages keep naming the connected server even if
    // SetDestination changes m_address during the session.
    m_client->SetEventSink([this, host](vw::net::FtpEvent event, const QString &) {
        const TTranslator &texts = *m_parameters.Texts;
        switch (event) {
        case vw::net::FtpEvent::LoggedIn: Log(FormatMessage(texts, 413, host), false, false); break;
        case vw::net::FtpEvent::Disconnected: Log(FormatMessage(texts, 405, host), false, false); break;
        case vw::net::FtpEvent::TlsNotOffered: Log(FormatMessage(texts, 414, host), false, true); break;
        default: break;
        }
    });
    Log(FormatMessage(texts, 402, host, m_address.Port), false, true);
    if (!m_client->Connect()) {
        Log(FormatMessage(texts, 404, host, m_address.Port, m_client->LastError()), true, false);
        // The failed client stays in m_client, so a non-null pointer does not mean a session;
        // IsConnected() tests both.
        return false;
    }
    Log(FormatMessage(texts, 403, host, m_address.Port), false, false);
    return true;
}

void TFTP::Disconnect()
{
    if (!m_client)
        return;
    if (m_client->IsConnected()) {
        m_client->Disconnect();
        if (!m_client->LastError().isEmpty())
            Log(FormatMessage(*m_parameters.Texts, 401, m_client->LastError()), true, true);
    }
    m_client.reset();
}

bool TFTP::ChangeDirectory(const QString &path, bool isError, bool statusOnly)
{
    // Callers may use m_client after a true result, because a missing client ends here, without a
    // message.
    if (path.isEmpty() || !m_client)
        return false;
    const TTranslator &texts = *m_parameters.Texts;
    if (m_client->ChangeDirectory(path)) {
        Log(FormatMessage(texts, 408, path), false, statusOnly);
        return true;
    }
    Log(FormatMessage(texts, 409, path, m_client->LastError()), isError, statusOnly);
    return false;
}

bool TFTP::DeleteRemoteFile(const QString &directory, const QString &name, bool logged)
{
    const TTranslator &texts = *m_parameters.Texts;
    Log(FormatMessage(texts, 432, name), false, true);
    if (!ChangeDirectory(directory, true, true))
        return false;
    // The hook runs once the folder is reached but before the deletion, so it is also called for a
    // file that the server then refuses to delete.
    if (m_beforeDelete)
        m_beforeDelete(name);
    if (m_client->DeleteFile(name)) {
        Log(FormatMessage(texts, 434, name), false, !logged);
        ++m_fileCounter;
        return true;
    }
    Log(FormatMessage(texts, 433, name, m_client->LastError()), true, false);
    return false;
}

bool TFTP::DeleteTree(const QString &directory)
{
    if (!ChangeDirectory(directory, true, true) || Cancelled())
        return false;
    QString path = directory;
    // Entering subfolders needs the full path.
    if (!path.startsWith(QLatin1Char('/'))) {
        // For example, "old" may become "/home/old" here and "/home/old/" below. If the server
        // names no folder, the given path is kept.
        const QString current = m_client->CurrentDirectory();
        if (!current.isEmpty())
            path = current;
    }
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return DeleteTreeLevel(path, 0);
}

// Empties and removes the folder path (ending in "/"), which is the current remote folder and
// lies depth levels below the folder being deleted.
bool TFTP::DeleteTreeLevel(const QString &path, int depth)
{
    const TTranslator &texts = *m_parameters.Texts;
    const QString folder = path.size() > 1 ? path.chopped(1) : path;
    vw::net::DeletionPlan plan;
    if (!vw::net::ListForDeletion(*m_client, QString(), &plan)) {
        Log(FormatMessage(texts, 436, folder, m_client->LastError()), true, false);
        return false;
    }
    for (const QString &name : plan.refused)
        Log(FormatMessage(texts, 820, vw::net::ShownEntryName(name), folder), true, false);

    int done = 0;
    // In slow mode the pause comes before entries 1, 51, 101 and so on: 120 entries cost three
    // pauses, 900 ms. The count runs across files, links and folders but starts anew at each
    // level.
    const auto paced = [&] {
        if (m_parameters.SlowMode && done++ % 50 == 0)
            QThread::msleep(300);
        return !Cancelled();
    };
    for (const QString &name : plan.files) {
        if (!paced())
            break;
        DeleteRemoteFile(path, name, false);
    }
    for (const QString &name : plan.links) {
        if (!paced())
            break;
        // A link is deleted like a file and never entered, so the walk does not reach its target.
        // It adds to the file counter too.
        Log(FormatMessage(texts, 821, path + name), false, false);
        DeleteRemoteFile(path, name, false);
    }
    for (const QString &name : plan.folders) {
        if (!paced())
            break;
        // The top folder has depth 0. With a limit of 2, levels 0 to 2 are emptied and a folder at
        // level 3 is skipped, while its siblings are still handled.
        if (depth + 1 > vw::net::MaxDeletionDepth) {
            Log(FormatMessage(texts, 822, path + name, vw::net::MaxDeletionDepth), true, false);
            continue;
        }
        if (ChangeDirectory(path + name, true, true)) {
            DeleteTreeLevel(path + name + QLatin1Char('/'), depth + 1);
            // The recursion leaves another folder current. Without a way back, this level cannot
            // go on.
            if (!ChangeDirectory(path, true, true))
                break;
        }
    }

    if (!m_client->IsConnected()) {
        Log(FormatMessage(texts, 436, folder, m_client->LastError()), true, false);
        return false;
    }
    // Step out first, since a server may refuse to remove the folder it is in.
    m_client->ChangeToParent();
    if (m_client->RemoveDirectory(folder)) {
        Log(FormatMessage(texts, 438, folder), false, true);
        return true;
    }
    Log(FormatMessage(texts, 436, folder, m_client->LastError()), true, false);
    return false;
}

void TFTP::DeleteBackups(const QString &destination, const QString &items)
{
    const TTranslator &texts = *m_parameters.Texts;
    m_fileCounter = 0;
    SetDestination(destination);   // a text that is no address leaves a record that cannot connect
    if (!Connect())
        return;
    // A break leaves only the inner loop; this flag carries the stop to the outer one.
    bool stop = false;
    for (const QString &item : FromCommaText(items)) {
        for (const QString &location : FromCommaText(item)) {
            if (Cancelled() || !IsConnected()) {
                stop = true;
                break;
            }
            int kind = 0;
            QString path;
            ParseLocationItem(location, kind, path);
            if (kind != 0) {
                Log(FormatMessage(texts, 435, path), false, false);
                if (DeleteTree(path))
                    Log(FormatMessage(texts, 438, path), false, false);
            } else {
                DeleteRemoteFile(m_address.WorkingDirectory, path, true);
            }
        }
        if (stop || Cancelled())
            break;
    }
    Disconnect();
    Log(FormatMessage(texts, 437, m_fileCounter), false, false);
}
