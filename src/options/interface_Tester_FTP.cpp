#include "options/interface_Tester.h"

#include "model/FTPAddress.h"
#include "model/KesCommonW.h"
#include "model/TextFile.h"
#include "model/TextFormat.h"
#include "model/bmConstants.h"
#include "model/bmTranslator.h"
#include "net/FtpClient.h"
#include "ui/FormEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>

namespace vw::options {

void RunFtpTest(const TTesterJob &job, const QString &ftpParameters)
{
    TTranslator &texts = Forms::Texts();
    const QString title = QString::fromUtf16(bm::ProductTitle);
    TFTPAddress address;
    address.ParseAddress(ftpParameters);
    job.Line(FormatMessage(texts, 478, address.Host, address.Port), false);

    bool clearText = false;
    net::FtpClient client(net::FtpSettings::FromAddress(address));
    client.SetCancelQuery(job.Cancelled);
    client.SetEventSink([&](net::FtpEvent event, const QString &text) {
        switch (event) {
        case net::FtpEvent::Banner:
            if (!text.isEmpty())
                job.Line(FormatMessage(texts, 481, text), false);
            break;
        case net::FtpEvent::LoggedIn:
            job.Line(texts.Message(480), false);
            if (!text.isEmpty())
                job.Line(FormatMessage(texts, 481, text), false);
            break;
        case net::FtpEvent::Disconnected:
            job.Line(texts.Message(482), false);
            break;
        case net::FtpEvent::TlsNotOffered:
            // Explicit TLS asked, none offered: the session, password included, goes on in the clear.
            clearText = true;
            job.Line(FormatMessage(texts, 414, address.Host), false);
            break;
        default:
            break;
        }
    });

    bool created = false, uploaded = false;
    QString localFile;
    const auto now = [] {
        return SafeFileName(QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
    };

    job.Line(FormatMessage(texts, 402, address.Host, address.Port), false);
    if (!client.Connect()) {
        job.Line(FormatMessage(texts, 479, client.LastError()), true);
    } else {
        const QString folder = address.WorkingDirectory;
        if (folder.isEmpty() || !client.ChangeDirectory(folder)) {
            // The test ends here; the connection closes with the window.
            if (!folder.isEmpty())
                job.Line(FormatMessage(texts, 409, folder, client.LastError()), true);
            job.WaitForClose();
            client.Disconnect();
            return;
        }
        job.Line(FormatMessage(texts, 408, folder), false);

        const QString name = SpacesToUnderscores(FormatMessage(texts, 484, title, now()));
        job.Line(FormatMessage(texts, 483, name), false);
        created = client.MakeDirectory(name);
        if (created)
            job.Line(FormatMessage(texts, 422, name), false);
        else
            job.Line(FormatMessage(texts, 423, name, client.LastError()), true);

        const QString line = FormatMessage(texts, 487, title, now());
        const QString fileName = SpacesToUnderscores(line + u".txt"_qs);
        const QString temp = TTesterSettings::Read(job.EngineSettingsFile).TemporaryDirectory;
        localFile = QDir(temp).filePath(fileName);
        QString error;
        if (!WriteTextFile(localFile, {line}, &error)) {
            job.Line(FormatMessage(texts, 479, error), true);
        } else if (!client.UploadFile(localFile, fileName)) {
            job.Line(FormatMessage(texts, 479, client.LastError()), true);
        } else {
            uploaded = true;
        }
        client.Disconnect();
    }

    if (!localFile.isEmpty() && QFile::exists(localFile))
        QFile::remove(localFile);
    if (created && uploaded) {
        job.Line(texts.Message(485), false);
        if (clearText)
            job.Line(texts.Message(823), true);
    } else
        job.Line(texts.Message(486), true);
    job.WaitForClose();
}

} // namespace vw::options
