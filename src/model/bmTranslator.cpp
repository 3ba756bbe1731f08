/*
 * Loads interface texts and messages from language files and answers lookups, first in the chosen
 * language and then in the base one. loadPair() does the reading for both; it holds the named
 * mutex while on disk and takes m_cs only to exchange the finished lists. The constructor loads
 * the base language, and SetLanguage() fills or empties the chosen lists over it.
 */
#include "model/bmTranslator.h"

#include "model/TextFile.h"
#include "model/bmConstants.h"

#include <QDir>
#include <QFileInfo>

namespace {

// A language name names two files of the Languages folder and nothing else.
bool isPlainName(const QString &name)
{
    // The name becomes part of a path in loadPair(), so separators, a zero character, "." and ".."
    // are refused, and an empty name as well.
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') && !name.contains(QChar(0))
        && name != u"." && name != u"..";
}

// Reads the file when it exists; a missing file leaves the list empty.
bool loadIfExists(const QString &path, TKeyValueReader &into, QString *error)
{
    into.Clear();
    if (!QFileInfo::exists(path))
        return true;
    QStringList lines;
    if (!ReadTextFile(path, lines, error))
        return false;
    into.SetLines(lines);
    return true;
}

} // namespace

TTranslator::TTranslator(const QString &languagesFolder, const QString &programFolder)
    : m_languagesFolder(languagesFolder), m_programFolder(programFolder)
{
    // Opened before the first load, because loadPair() needs the mutex.
    m_mutex.open(bm::TranslatorMutexName());
    LoadBaseLanguage(&m_createError);
}

TTranslator::~TTranslator() = default;

QString TTranslator::NotFoundText()
{
    return QStringLiteral("String not found");
}

bool TTranslator::loadPair(const QString &language, TKeyValueReader &texts, TKeyValueReader &messages, QString *error)
{
    vw::platform::TNamedMutexLocker fileLock(m_mutex);
    if (!fileLock.isLocked()) {
        if (error)
            *error = QStringLiteral("Cannot take the translator mutex: %1").arg(m_mutex.errorString());
        return false;
    }
    const QString base = QDir(m_languagesFolder).filePath(language);
    // The lists are rebuilt aside, so lookups of other threads never wait for the disk.
    TKeyValueReader newTexts, newMessages;
    // After a failed texts file the messages file is not read, and both lists end up empty, so a
    // half-read language is not used.
    const bool ok = loadIfExists(base + QStringLiteral(".kui"), newTexts, error)
        && loadIfExists(base + QStringLiteral(".kms"), newMessages, error);
    QMutexLocker lock(&m_cs);
    texts = ok ? newTexts : TKeyValueReader();
    messages = ok ? newMessages : TKeyValueReader();
    return ok;
}

bool TTranslator::LoadBaseLanguage(QString *error)
{
    return loadPair(QString::fromUtf16(bm::DefaultLanguage), m_baseTexts, m_baseMessages, error);
}

bool TTranslator::SetLanguage(const QString &name, QString *error)
{
    {
        QMutexLocker lock(&m_cs);
        m_language = name;
    }
    // With the chosen lists empty, lookups fall through to the base texts. Language() still
    // returns the name as it was given.
    if (name.compare(QString::fromUtf16(bm::DefaultLanguage), Qt::CaseInsensitive) == 0 || !isPlainName(name)) {
        QMutexLocker lock(&m_cs);
        m_texts.Clear();
        m_messages.Clear();
        return true;
    }
    return loadPair(name, m_texts, m_messages, error);
}

QString TTranslator::Language() const
{
    QMutexLocker lock(&m_cs);
    return m_language;
}

QString TTranslator::lookup(const TKeyValueReader &chosen, const TKeyValueReader &base, const QString &id)
{
    QString text;
    // An entry with an empty text counts as missing.
    if (chosen.Find(id, &text) && !text.isEmpty())
        return text;
    if (base.Find(id, &text) && !text.isEmpty())
        return text;
    return NotFoundText();
}

QString TTranslator::InterfaceText(const QString &id) const
{
    // No lock is taken, so the lists must not be exchanged by another thread during this call.
    return lookup(m_texts, m_baseTexts, id);
}

QString TTranslator::Message(const QString &id) const
{
    QMutexLocker lock(&m_cs);
    return lookup(m_messages, m_baseMessages, id);
}

QString TTranslator::ShellErrorMessage(int code) const
{
    int id = 197;
    // Code 2 gives message 192; a code without a case, such as 1, keeps 197.
    switch (code) {
    case 0: id = 182; break;
    case 2: id = 192; break;
    case 3: id = 195; break;
    case 5: id = 186; break;
    case 8: id = 194; break;
    case 11: id = 185; break;
    case 26: id = 196; break;
    case 27: id = 187; break;
    case 28: id = 190; break;
    case 29: id = 189; break;
    case 30: id = 188; break;
    case 31: id = 193; break;
    case 32: id = 191; break;
    default: break;
    }
    return Message(id);
}
