#pragma once
#include <QHash>
#include <QString>

// The task editor's last-used values, as the pages read and write them.
class TLastUsedFile
{
public:
    TLastUsedFile() = default;

    // Whether the four lists of filters and events are read ("Save advanced settings").
    bool ReadAdvanced() const { return m_readAdvanced; }
    void SetReadAdvanced(bool on) { m_readAdvanced = on; }

    QString Text(const QString &key) const { return m_values.value(key.toCaseFolded()); } // missing: empty
    void SetText(const QString &key, const QString &value) { m_values.insert(key.toCaseFolded(), value); }

private:
    bool m_readAdvanced = false;
    QHash<QString, QString> m_values;
};
