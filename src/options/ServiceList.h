#pragma once
#include <QList>
#include <QString>

namespace vw::options {

// One service of the machine as the service library reports it.
struct TServiceEntry
{
    QString Name;
    QString DisplayName;
    QString State; // "RUNING", "STOPPED", "PAUSED", ... as the library spells it
};

// The listing of the service library (GetServices of libVWNTW.so in the program folder): the
// comma text of one comma text per service. Empty when the library or the function is missing
// or the listing fails. Runs the service manager's tool and waits for it: never call it on the
// window thread.
QString ServicesText(const QString &programFolder);

// The entries of a listing; entries without exactly three fields are skipped.
QList<TServiceEntry> ParseServices(const QString &text);

} // namespace vw::options
