/*
 * Converts an FTP location to and from its address string. Resetting, reading and writing each
 * expand the same field list, so they agree on order, and the kind of a field selects its encode
 * and decode function by name. A new kind therefore needs both functions here.
 */
#include "model/FTPAddress.h"

#include "model/CommaText.h"
#include "model/Conversions.h"
#include "model/StoredPassword.h"

#include <QStringList>

namespace {

QString encodeText(const QString &v) { return v; }
// Secrets pass through as they are; nothing is encrypted or decrypted at this point.
QString encodeSecret(const QString &v) { return v; }
QString encodeInt(int v) { return IntToText(v); }
QString encodeBool(bool v) { return BoolToText(v); }

void decodeText(QString &out, const QString &v, const QString &) { out = v; }
void decodeSecret(QString &out, const QString &v, const QString &) { out = v; }
void decodeInt(int &out, const QString &v, int def) { out = TextToIntDef(v, def); }
// The initial value is ignored: an empty text makes even Nagle false, though it starts as true.
void decodeBool(bool &out, const QString &v, bool) { out = TextToBool(v); }

} // namespace

QString TFTPAddress::EmptyPassword()
{
    return EmptyPasswordCipher();
}

void TFTPAddress::SetDefaults()
{
#define VW_FTP_RESET(kind, name, initial) name = initial;
    VW_FTP_FIELDS(VW_FTP_RESET)
#undef VW_FTP_RESET
}

bool TFTPAddress::ParseAddress(const QString &text)
{
    const QStringList f = FromCommaText(text);
    // Checked before any field is assigned, so a failure leaves the record as it was and f[i++]
    // stays in range. An empty last field makes the string end in a comma, which FromCommaText
    // reads as the 37th item.
    if (f.size() != FieldCount)
        return false;
    int i = 0;
#define VW_FTP_READ(kind, name, initial) decode##kind(name, f[i++], initial);
    VW_FTP_FIELDS(VW_FTP_READ)
#undef VW_FTP_READ
    return true;
}

QString TFTPAddress::EncodeAddress()
{
    if (WorkingDirectory.isEmpty())
        WorkingDirectory = QStringLiteral("/");
    QStringList f;
    f.reserve(FieldCount);
#define VW_FTP_WRITE(kind, name, initial) f.append(encode##kind(name));
    VW_FTP_FIELDS(VW_FTP_WRITE)
#undef VW_FTP_WRITE
    return ToCommaText(f);
}

QString TFTPAddress::DisplayText() const
{
    // The format supplies the slash itself, so /pub shows as one slash and pub.
    const QString dir = WorkingDirectory.startsWith(u'/') ? WorkingDirectory.mid(1) : WorkingDirectory;
    return QStringLiteral("ftp://%1:*@%2:%3/%4").arg(UserName, Host, QString::number(Port), dir);
}
