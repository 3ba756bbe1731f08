#pragma once
#include <QHash>
#include <QString>
#include <QStringList>

// The task editor's memory of the last task saved, one file per user in the Settings folder:
// "<user> Last Used.ini", one "key=value" line per key in a fixed order, in the text form of the
// task-list file. A new task starts from it. Qt Core only.
//
// Reading looks each key up by name (without regard to case); a missing key reads as empty and
// the typed reads then give their default. The three passwords are stored encrypted. The four
// lists of filters and events are always written but read only when "Save advanced settings"
// is on (ReadAdvanced).
class TLastUsedFile
{
public:
    // The keys in the order they are written.
    static const QStringList &Keys();
    // The keys of the four lists that "Save advanced settings" gates.
    static bool IsAdvancedKey(const QString &key);

    // "<settings folder><user> Last Used.ini"; an empty user name becomes "DefaultUser".
    static QString PathFor(const QString &settingsFolder, const QString &userName);

    TLastUsedFile() = default;
    explicit TLastUsedFile(const QString &path, bool readAdvanced = false);

    QString Path() const { return m_path; }
    bool ReadAdvanced() const { return m_readAdvanced; }
    void SetReadAdvanced(bool on) { m_readAdvanced = on; }

    bool Exists() const;
    // Reads the file. False with *error when it is missing or cannot be read: every key is then empty.
    bool Read(QString *error = nullptr);
    // Replaces the file whole (private to its owner) and lets the engine use it through the
    // access library of libraryFolder (the program folder). False with *error on failure.
    [[nodiscard]] bool Write(const QString &libraryFolder, QString *error = nullptr) const;

    // The lines as they are written: every key in order, "%s=%s"; keys never set are empty.
    QStringList Lines() const;
    void SetLines(const QStringList &lines);

    // Raw value; empty when missing, and for the four lists unless ReadAdvanced.
    QString Text(const QString &key) const;
    // The value, or def when it is missing or empty.
    QString TextOr(const QString &key, const QString &def) const;
    // Boolean text; def when missing or empty.
    bool Bool(const QString &key, bool def) const;
    // Decimal; def when missing or not a whole number.
    int Int(const QString &key, int def) const;
    // Bit-string date; def when missing or no date.
    double Date(const QString &key, double def) const;
    // Decrypted; empty when missing or when it does not decrypt.
    QString Secret(const QString &key) const;

    void SetText(const QString &key, const QString &value);
    void SetBool(const QString &key, bool value);
    void SetInt(const QString &key, int value);
    void SetDate(const QString &key, double value);
    void SetSecret(const QString &key, const QString &plain);

private:
    QString m_path;
    bool m_readAdvanced = false;
    QHash<QString, QString> m_values; // folded key -> value
};
