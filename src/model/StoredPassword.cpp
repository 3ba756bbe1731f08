/*
 * Turns plain passwords into ciphertext for the files and back, reporting a failure either way as
 * an empty string; both directions share one cached cipher for the empty password.
 */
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

QString StorePassword(const QString &plain)
{
    if (plain.isEmpty())
        return EmptyPasswordCipher();
    bool ok = false;
    const QString c = EncryptPassword(plain, &ok);
    return ok ? c : QString();
}

QString RestorePassword(const QString &stored)
{
    // Both shortcuts give an empty password without running the decryption.
    if (stored.isEmpty() || stored == EmptyPasswordCipher())
        return QString();
    bool ok = false;
    const QString plain = DecryptPassword(stored, &ok);
    return ok ? plain : QString();
}
