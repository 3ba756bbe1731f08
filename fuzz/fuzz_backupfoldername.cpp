// The name of a separated backup's folder comes from the "Date/Time format" setting: whatever the
// format, the name must stay one plain folder name inside the destination.
#include "engine/DateTimeFormat.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const bool noSpaces = data[0] & 1;
    const QString format = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QDateTime moment(QDate(2024, 2, 29), QTime(23, 59, 58, 999));
    (void)vw::engine::FormatEngineDateTime(format, moment);
    const QString name = vw::engine::BackupFolderName(format, moment, noSpaces);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(u'/')
        || name.contains(QChar(0)) || (noSpaces && name.contains(u' ')))
        std::abort();
    return 0;
}
