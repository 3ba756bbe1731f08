#pragma once
#include <QString>
#include <QThread>

class TTaskList;

// One question to the product's update server, on a thread of its own: one request line out,
// one answer line of at most MaxAnswerBytes back (the comma text of the latest version, a field
// not used here and the message for the user). A stop request takes effect within one slice of
// its waits.
class TUpdater : public QThread
{
    Q_OBJECT
public:
    static constexpr int ConnectTimeoutMs = 10000;
    static constexpr int ReadTimeoutMs = 10000;
    static constexpr int SliceMs = 200;
    // The longest answer taken, its line end included.
    static constexpr int MaxAnswerBytes = 4096;

    TUpdater(bool interactive, const QString &host, quint16 port, const QString &ownVersion,
             QObject *parent = nullptr);

    // The request: the magic and the product with its version, ended by CR LF.
    static QByteArray Request();
    // Takes one answer line: three items keep the fields, and a first item other than the own
    // version (case respected) is a new version; any other count is no new version.
    void TakeAnswer(const QString &line);

    const bool Interactive;
    bool Error = false;
    QString ErrorText;
    bool NewVersion = false;
    QString LatestVersion, Second, MessageText;

protected:
    void run() override;

private:
    QString m_host;
    quint16 m_port;
    QString m_ownVersion;
};

// Looks once through the task list for scheduled tasks whose next backup, as their last history
// record says, is past. Reads the list and the histories through their locked operations.
class TBackupForcer : public QThread
{
    Q_OBJECT
public:
    // The list must outlive the thread; the caller stops and waits for it before freeing it.
    TBackupForcer(const TTaskList &list, double now, QObject *parent = nullptr);

    // The comma text of the IDs of the overdue tasks, empty when none.
    QString Result;

    // The same pass on the calling thread.
    static QString FindOverdue(const TTaskList &list, double now, const QThread *stopper = nullptr);

protected:
    void run() override;

private:
    const TTaskList &m_list;
    double m_now;
};
