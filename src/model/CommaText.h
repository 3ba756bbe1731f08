#pragma once
#include <QString>
#include <QStringList>

// The comma text of a list of strings, used by every list-valued field, location items, event
// entries, history records, FTP address strings, engine commands and status records.
QString ToCommaText(const QStringList &items);
QStringList FromCommaText(QStringView text);
// FromCommaText without copies: fills items[0..max) with views of the first items and returns
// how many items the text holds. A view points into the text, or into scratch[i] for a quoted
// item with doubled quotes; scratch holds max strings.
qsizetype SplitCommaText(QStringView text, QStringView *items, qsizetype max, QString *scratch);
