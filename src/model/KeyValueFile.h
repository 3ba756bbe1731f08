#pragma once
#include <QHash>
#include <QString>
#include <QStringList>

// Settings files of the product: lines "key=value" without sections. A key is found at the first
// line whose text before the first "=" equals it without regard to case; its value is everything
// after that "=". Lines without "=" are never found.
class TKeyValueReader
{
public:
    TKeyValueReader() = default;
    explicit TKeyValueReader(const QStringList &lines) { SetLines(lines); }

    void SetLines(const QStringList &lines);
    void Clear();
    bool IsEmpty() const { return m_values.isEmpty(); }

    // True when the key has a line; *value receives its value.
    bool Find(const QString &key, QString *value = nullptr) const;

    // Typed reads: a missing key or a value that does not convert gives the default.
    QString Text(const QString &key) const;                 // empty when missing
    bool Bool(const QString &key) const;                    // false when missing
    int Int(const QString &key, int def) const;
    qint64 Int64(const QString &key, qint64 def) const;
    double Date(const QString &key, double def) const;      // bit-string date

    // The value of the n-th line (from 0) whose key is the given one; false when there are fewer.
    bool FindOccurrence(const QString &key, int n, QString *value) const;

private:
    QHash<QString, QString> m_values; // folded key -> value of its first line
    QStringList m_lines;
};

// Builds the lines of a settings file in their fixed order, each formatted "%s=%s".
class TKeyValueWriter
{
public:
    void Add(const QString &key, const QString &value);
    void AddBool(const QString &key, bool value);
    void AddInt(const QString &key, int value);
    void AddDate(const QString &key, double value);
    const QStringList &Lines() const { return m_lines; }

private:
    QStringList m_lines;
};

// A line of a product file can never hold a line break: every CR LF, CR or LF becomes one space.
QString SingleLine(const QString &value);
bool HasLineBreak(QStringView value);

// The text before the first "=" of a line, or a null view when the line has no "=".
QStringView KeyOfLine(QStringView line);
