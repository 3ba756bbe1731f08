#pragma once
#include <QMap>
#include <QString>

// The task editor's last-used values, as the pages read and write them.
class TLastUsedFile
{
public:
    explicit TLastUsedFile(bool saveAdvanced = false) : m_saveAdvanced(saveAdvanced) {}

    QString Value(const QString &key) const { return m_values.value(key); } // missing: empty
    void SetValue(const QString &key, const QString &value) { m_values.insert(key, value); }
    bool SaveAdvanced() const { return m_saveAdvanced; } // "Save advanced settings"

private:
    QMap<QString, QString> m_values;
    bool m_saveAdvanced;
};
