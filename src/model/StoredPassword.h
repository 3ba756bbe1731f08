#pragma once
#include <QString>
#include <QStringView>

// Passwords as the product's files store them. Writing: the ciphertext, or an empty value when the
// encryption fails. Reading: the plain text, or empty when the value does not decrypt. The
// ciphertext of an empty password, by far the most common one, is computed once.
QString StorePassword(QStringView plain);
QString RestorePassword(QStringView stored);
const QString &EmptyPasswordCipher();
// The same into a string whose buffer is reused when it is large enough and not shared.
void StorePasswordInto(QStringView plain, QString &stored);
void RestorePasswordInto(QStringView stored, QString &plain);
