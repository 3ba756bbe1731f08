#pragma once
#include <QString>

// Passwords as the product's files store them. Writing: the ciphertext, or an empty value when the
// encryption fails. Reading: the plain text, or empty when the value does not decrypt. The
// ciphertext of an empty password, by far the most common one, is computed once.
QString StorePassword(const QString &plain);
QString RestorePassword(const QString &stored);
const QString &EmptyPasswordCipher();
