#pragma once
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

// The commands the interface sends to the engine. A command is four texts (the word, then P1, P2
// and P3) written as one comma text; a batch is the comma text of several encoded commands.

inline const QString CMD_RELOADINI = QStringLiteral("CMD_RELOADINI");
inline const QString CMD_RELOADLIST = QStringLiteral("CMD_RELOADLIST");
inline const QString CMD_DELETELOG = QStringLiteral("CMD_DELETELOG");
inline const QString CMD_BACKUPALL = QStringLiteral("CMD_BACKUPALL");
inline const QString CMD_BACKUPSELECTED = QStringLiteral("CMD_BACKUPSELECTED"); // P1: comma text of task IDs
inline const QString CMD_LUNONEWVERSION = QStringLiteral("CMD_LUNONEWVERSION");
inline const QString CMD_LUNEWVERSIONWARNING = QStringLiteral("CMD_LUNEWVERSIONWARNING"); // P1: the server's message
inline const QString CMD_ABORT = QStringLiteral("CMD_ABORT");
inline const QString CMD_COPYLOG = QStringLiteral("CMD_COPYLOG");       // P1: full path of the copy
inline const QString CMD_UIRESPONSE = QStringLiteral("CMD_UIRESPONSE"); // P1: "0", or the error code
inline const QString CMD_LUERROR = QStringLiteral("CMD_LUERROR");       // never sent by the interface

// The shared-memory form: a block of this many bytes under its own mutex; a merged batch must
// stay shorter than SlaveBlockTextLimit code units.
inline constexpr int SlaveBlockSize = 20000;
inline constexpr int SlaveBlockTextLimit = 9996;

struct TEngineCommand
{
    QString Word;
    QString P1;
    QString P2;
    QString P3;
    bool operator==(const TEngineCommand &) const = default;
};

QString EncodeEngineCommand(const QString &word, const QString &p1 = {}, const QString &p2 = {}, const QString &p3 = {});
// One encoded command; missing parameters are empty, extra items are ignored.
TEngineCommand DecodeEngineCommand(QStringView encoded);
QString EncodeCommandBatch(const QStringList &encodedCommands);
// Every command of a batch, in order; empty items are skipped.
QList<TEngineCommand> DecodeCommandBatch(QStringView batch);

// The queue between the window thread, which posts, and the command worker, which sends.
class TEngineCommandQueue
{
public:
    // Returns at once; the command leaves with the worker's next cycle.
    void PostEngineCommand(const QString &word, const QString &p1 = {}, const QString &p2 = {}, const QString &p3 = {});
    // Everything posted so far, oldest first; the queue is left empty.
    QStringList TakeAll();
    // True when the worker has taken everything posted.
    bool IsEmpty() const;

private:
    mutable QMutex m_lock;
    QStringList m_items;
};
