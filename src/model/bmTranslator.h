#pragma once
#include "model/KeyValueFile.h"
#include "platform/NamedMutex.h"

#include <QMutex>
#include <QString>

// Texts of the interface, looked up by identifier in the language files of the Languages folder:
// interface texts (".kui") and messages (".kms"). English is the base language; a text missing in
// the chosen language falls back to its English text, and one missing there too gives
// "String not found".
class TTranslator
{
public:
    // Loads the base language at once; a read error is kept in CreateError().
    TTranslator(const QString &languagesFolder, const QString &programFolder);
    ~TTranslator();
    TTranslator(const TTranslator &) = delete;
    TTranslator &operator=(const TTranslator &) = delete;

    QString CreateError() const { return m_createError; }

    // Reloads the English files. False with *error when an existing file cannot be read.
    bool LoadBaseLanguage(QString *error = nullptr);
    // Chooses a language; "english" (any case) keeps only the base texts. A name that is not a
    // plain file name loads nothing. False with *error when an existing file cannot be read.
    bool SetLanguage(const QString &name, QString *error = nullptr);
    QString Language() const;

    // Main thread only.
    QString InterfaceText(const QString &id) const;
    QString InterfaceText(int id) const { return InterfaceText(QString::number(id)); }
    // Any thread.
    QString Message(const QString &id) const;
    QString Message(int id) const { return Message(QString::number(id)); }

    // The message describing a result code of the shell's open action.
    QString ShellErrorMessage(int code) const;

    static QString NotFoundText();

private:
    bool loadPair(const QString &language, TKeyValueReader &texts, TKeyValueReader &messages, QString *error);
    static QString lookup(const TKeyValueReader &chosen, const TKeyValueReader &base, const QString &id);

    QString m_languagesFolder;
    QString m_programFolder;
    QString m_language;
    QString m_createError;
    TKeyValueReader m_baseTexts, m_baseMessages, m_texts, m_messages;
    vw::platform::TNamedMutex m_mutex;
    mutable QMutex m_cs;
};
