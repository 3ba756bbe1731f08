#pragma once
#include <QString>

// Protection of the passwords kept in files. The engine decrypts the same texts, so the scheme
// is fixed to the bit: a key digest, a block cipher in code-book mode with a count byte, and
// Base64. It obfuscates; it is not strong cryptography.

// Both use the built-in key and marker of the product configuration. On failure the result is
// empty and *ok is false.
QString EncryptPassword(const QString &plain, bool *ok = nullptr);
QString DecryptPassword(const QString &text, bool *ok = nullptr);

// The same with a given key and marker.
QString EncryptPasswordWithKey(const QString &plain, const QString &key, const QString &marker, bool *ok = nullptr);
QString DecryptPasswordWithKey(const QString &text, const QString &key, const QString &marker, bool *ok = nullptr);
