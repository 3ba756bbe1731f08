#pragma once
#include "model/DateTimeText.h"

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
// The user's short date and long time format (model/DateTimeText.h: the engine writes them too).
using ::DateTimeText;
using ::LongTimeText;
using ::ShortDateText;

// The names of a backup's settings, as the task editor lists them.
QString BackupTypeText(const TTranslator &tr, int type);
QString ScheduleTypeText(const TTranslator &tr, int type);
QString CompressionText(const TTranslator &tr, int compression);
QString EncryptionText(const TTranslator &tr, int encryption);
QString SplitText(const TTranslator &tr, int split);
QString YesNoText(const TTranslator &tr, bool value);

} // namespace vw::ui
