#pragma once
#include <QList>
#include <QString>

// The English language files and one translation, side by side, as the translator edits them.
class TLanguagePair
{
public:
    enum Set { Interface = 0, Messages = 1 };
    enum State { Translated, Missing, Changed, PlaceholdersDiffer, NotInEnglish };

    struct Row
    {
        Set set = Interface;
        QString id;
        QString english;      // empty for an identifier that English does not have
        QString translation;
        QString loaded;       // the translation as read from the file
    };

    // Reads english.kui/.kms and LANGUAGE.kui/.kms of the folder (a missing translation file
    // gives empty translations). False with *error when an existing file cannot be read or
    // the language name is not a plain file name.
    bool Load(const QString &folder, const QString &language, QString *error);
    // Writes LANGUAGE.kui and LANGUAGE.kms in the program's format: English's order, then the
    // identifiers English does not have; empty translations are left out.
    bool Save(QString *error);

    QList<Row> &Rows() { return m_rows; }
    const QList<Row> &Rows() const { return m_rows; }
    QString FilePath(Set set) const;
    bool IsModified() const;

    // The state that matters most for a row: missing, placeholders, changed, not in English.
    static State StateOf(const Row &row);
    static bool PlaceholdersMatch(const QString &english, const QString &translation);

private:
    QString m_folder;
    QString m_language;
    QList<Row> m_rows;
};
