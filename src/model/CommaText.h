#pragma once
#include <QString>
#include <QStringList>

// The comma text of a list of strings, used by every list-valued field, location items, event
// entries, history records, FTP address strings, engine commands and status records.
QString ToCommaText(const QStringList &items);
QStringList FromCommaText(QStringView text);
