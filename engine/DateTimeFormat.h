#pragma once
#include <QDateTime>
#include <QString>

namespace vw::engine {

// Formats a moment with the engine's date/time format tokens (the "Date/Time format" setting):
// y/yy two-digit year, yyy/yyyy four digits; m/mm month (minutes right after an hour token),
// mmm/mmmm month names; d/dd day, ddd/dddd day names; h/hh hour; n/nn minutes; s/ss seconds;
// z/zzz milliseconds; am/pm, a/p and ampm switch the hour to 12-hour form; text in single or
// double quotes is copied. Letters are matched without regard to case; anything else is copied.
QString FormatEngineDateTime(const QString &format, const QDateTime &moment);

// The name of a separated backup's folder: the formatted moment made safe for a file name,
// spaces replaced by "_" when asked. An empty format falls back to "yyyy-mm-dd hh;nn;ss".
QString BackupFolderName(const QString &format, const QDateTime &moment, bool noSpaces);

} // namespace vw::engine
