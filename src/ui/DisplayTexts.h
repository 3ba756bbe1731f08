#pragma once
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

class TTranslator;

// Texts that several windows show the same way.
namespace vw::ui {

QString ProductTitleText();
// What follows the last native separator of a path.
QString FileNamePart(const QString &path);
// Everything up to and including the last native separator of a path.
QString FolderPart(const QString &path);
// The user's short date and long time format (the time without a zone name).
QString ShortDateText(const QDate &date);
QString LongTimeText(const QTime &time);
// Date and time; the time is left out when it is exactly midnight and omitMidnight is set.
QString DateTimeText(const QDateTime &when, bool omitMidnight = false);

// The names of a backup's settings, as the task editor lists them.
QString BackupTypeText(const TTranslator &tr, int type);
QString ScheduleTypeText(const TTranslator &tr, int type);
QString CompressionText(const TTranslator &tr, int compression);
QString EncryptionText(const TTranslator &tr, int encryption);
QString SplitText(const TTranslator &tr, int split);
QString YesNoText(const TTranslator &tr, bool value);

} // namespace vw::ui
