#include "model/StoredPassword.h"

#include "model/KesEncrypt.h"

const QString &EmptyPasswordCipher()
{
    // The encryption has no random element, so this never changes during a run.
    static const QString cipher = [] {
        bool ok = false;
        const QString c = EncryptPassword(QString(), &ok);
        return ok ? c : QString();
    }();
    return cipher;
}

QString StorePassword(QStringView plain)
{
    QString stored;
    StorePasswordInto(plain, stored);
    return stored;
}

QString RestorePassword(QStringView stored)
{
    QString plain;
    RestorePasswordInto(stored, plain);
    return plain;
}

void StorePasswordInto(QStringView plain, QString &stored)
{
    if (plain.isEmpty())
        stored = EmptyPasswordCipher();
    else
        EncryptPasswordInto(plain, stored);
}

void RestorePasswordInto(QStringView stored, QString &plain)
{
    if (stored.isEmpty() || stored == EmptyPasswordCipher() || !DecryptPasswordInto(stored, plain))
        plain.clear();
}
