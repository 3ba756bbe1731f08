#pragma once
#include <QString>
#include <QStringView>

// Protection of the passwords kept in files. The engine decrypts the same texts, so the scheme
// is fixed to the bit: a key digest, a block cipher in code-book mode with a count byte, and
// Base64. It obfuscates; it is not strong cryptography.

// Both use the built-in key and marker of the product configuration. On failure the result is
// empty and *ok is false.
QString EncryptPassword(QStringView plain, bool *ok = nullptr);
QString DecryptPassword(QStringView text, bool *ok = nullptr);

// The same into a string whose buffer is reused when it is large enough and not shared. The
// decryption gives false, and leaves plain as it was, when text does not decrypt.
void EncryptPasswordInto(QStringView plain, QString &text);
bool DecryptPasswordInto(QStringView text, QString &plain);

// The same with a given key and marker.
QString EncryptPasswordWithKey(QStringView plain, QStringView key, QStringView marker, bool *ok = nullptr);
QString DecryptPasswordWithKey(QStringView text, QStringView key, QStringView marker, bool *ok = nullptr);
