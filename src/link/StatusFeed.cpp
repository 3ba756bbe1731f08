/*
 * Both functions rely on one field order: Task, Text, Code, Partial, Total.
 */
#include "link/StatusFeed.h"

#include "model/CommaText.h"
#include "model/Conversions.h"

QString EncodeStatusRecord(const TStatusRecord &record)
{
    return ToCommaText({record.Task, record.Text, IntToText(record.Code), IntToText(record.Partial), IntToText(record.Total)});
}

bool DecodeStatusRecord(QStringView encoded, TStatusRecord &record)
{
    const QStringList f = FromCommaText(encoded);
    // Tested before the first assignment, so a rejected text leaves the caller's record as it was.
    if (f.size() != 5)
        return false;
    record.Task = f.at(0);
    record.Text = f.at(1);
    record.Code = TextToIntDef(f.at(2), 0);
    record.Partial = TextToIntDef(f.at(3), 0);
    record.Total = TextToIntDef(f.at(4), 0);
    return true;
}
