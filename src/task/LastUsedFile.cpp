/*
 * Keeps the last-used values as texts in a hash under case-folded keys and moves them to and from
 * a key/value file. Read() fills the hash through SetLines(), and Write() saves what Lines() makes
 * of it. The typed getters all go through Text(), which hides the advanced keys while
 * m_readAdvanced is off, and the typed setters all go through SetText(). A setter changes memory
 * only; the file changes with Write().
 */
#include "task/LastUsedFile.h"

#include "model/AccessGrant.h"
#include "model/Conversions.h"
#include "model/KeyValueFile.h"
#include "model/StoredPassword.h"
#include "model/TextFile.h"
#include "model/bmConstants.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Every access to m_values must use this form, or a value stored as "Backup type" would not be
// found as "backup type".
QString fold(const QString &key)
{
    return key.toCaseFolded();
}

} // namespace

// Decides what is kept and in which order it is written. A value set under a key that is not
// listed here can be read back from memory, but Lines() does not write it and SetLines() does not
// load it.
const QStringList &TLastUsedFile::Keys()
{
    static const QStringList keys{
        u"Include subdirectories"_qs,
        u"Separate backups"_qs,
        u"Use attributes"_qs,
        u"Reset attributes"_qs,
        u"Backup type"_qs,
        u"Full copies to keep"_qs,
        u"Make X full"_qs,
        u"Destination"_qs,
        u"Schedule type"_qs,
        u"Days of the week"_qs,
        u"Date/Time"_qs,
        u"Days of the month"_qs,
        u"Month"_qs,
        u"Timer"_qs,
        u"Compression"_qs,
        u"Split"_qs,
        u"Compression password"_qs,
        u"Custom split size"_qs,
        u"Protect archive"_qs,
        u"Archive comment"_qs,
        u"Encryption type"_qs,
        u"Passphrase"_qs,
        u"Public key"_qs,
        u"Include"_qs,
        u"Exclude"_qs,
        u"Before backup"_qs,
        u"After backup"_qs,
        u"Impersonate"_qs,
        u"Abort if impersonation fails"_qs,
        u"Impersonation ID"_qs,
        u"Impersonation domain"_qs,
        u"Impersonation password"_qs,
        u"Last used FTP"_qs,
        u"Last used directory"_qs,
    };
    return keys;
}

bool TLastUsedFile::IsAdvancedKey(const QString &key)
{
    // Entries must be in lower case, because they are compared with the folded key.
    static const QStringList advanced{u"include"_qs, u"exclude"_qs, u"before backup"_qs, u"after backup"_qs};
    return advanced.contains(fold(key));
}

// The folder "C:/Data" and the user "Anna" give "C:/Data/Anna Last Used.ini". An empty folder
// gives the bare file name, and an empty user takes the default name.
QString TLastUsedFile::PathFor(const QString &settingsFolder, const QString &userName)
{
    const QString user = userName.isEmpty() ? QString::fromUtf16(bm::DefaultUserName) : userName;
    QString folder = settingsFolder;
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    return folder + QStringLiteral("%1 Last Used.ini").arg(user);
}

TLastUsedFile::TLastUsedFile(const QString &path, bool readAdvanced) : m_path(path), m_readAdvanced(readAdvanced) {}

bool TLastUsedFile::Exists() const
{
    return !m_path.isEmpty() && QFileInfo(m_path).isFile();
}

bool TLastUsedFile::Read(QString *error)
{
    // Cleared before the first check, so a failed read leaves no values from an earlier one.
    m_values.clear();
    if (!Exists()) {
        if (error)
            *error = QStringLiteral("%1 does not exist").arg(m_path);
        return false;
    }
    QStringList lines;
    if (!ReadTextFile(m_path, lines, error))
        return false;
    SetLines(lines);
    return true;
}

bool TLastUsedFile::Write(const QString &libraryFolder, QString *error) const
{
    if (!WriteTextFile(m_path, Lines(), error))
        return false;
    // Comes after writing, when the file is there to be given access to; the result of Write()
    // depends on the writing alone.
    GrantAccessToEveryone(libraryFolder, m_path);
    return true;
}

// Writes every key, with an empty value for those not set. It reads m_values directly rather than
// through Text(), so advanced lists that are hidden from the getters are still saved.
QStringList TLastUsedFile::Lines() const
{
    TKeyValueWriter writer;
    for (const QString &key : Keys())
        writer.Add(key, SingleLine(m_values.value(fold(key))));
    return writer.Lines();
}

void TLastUsedFile::SetLines(const QStringList &lines)
{
    m_values.clear();
    const TKeyValueReader reader(lines);
    for (const QString &key : Keys()) {
        QString value;
        // Keys missing from the lines get no entry, so they read as empty.
        if (reader.Find(key, &value))
            m_values.insert(fold(key), value);
    }
}

QString TLastUsedFile::Text(const QString &key) const
{
    if (!m_readAdvanced && IsAdvancedKey(key))
        return {};
    return m_values.value(fold(key));
}

// A missing, an empty and a hidden advanced value all look alike here and give the default; Bool()
// works the same way.
QString TLastUsedFile::TextOr(const QString &key, const QString &def) const
{
    const QString value = Text(key);
    return value.isEmpty() ? def : value;
}

bool TLastUsedFile::Bool(const QString &key, bool def) const
{
    const QString value = Text(key);
    return value.isEmpty() ? def : TextToBool(value);
}

int TLastUsedFile::Int(const QString &key, int def) const
{
    return TextToIntDef(Text(key), def);
}

double TLastUsedFile::Date(const QString &key, double def) const
{
    double value = 0;
    return BitsToDate(Text(key), value) ? value : def;
}

QString TLastUsedFile::Secret(const QString &key) const
{
    const QString value = Text(key);
    // Empty text means that no password is stored, so it is not passed to RestorePassword().
    return value.isEmpty() ? QString() : RestorePassword(value);
}

void TLastUsedFile::SetText(const QString &key, const QString &value)
{
    m_values.insert(fold(key), value);
}

void TLastUsedFile::SetBool(const QString &key, bool value)
{
    SetText(key, BoolToText(value));
}

void TLastUsedFile::SetInt(const QString &key, int value)
{
    SetText(key, IntToText(value));
}

void TLastUsedFile::SetDate(const QString &key, double value)
{
    SetText(key, DateToBits(value));
}

void TLastUsedFile::SetSecret(const QString &key, const QString &plain)
{
    SetText(key, StorePassword(plain));
}
