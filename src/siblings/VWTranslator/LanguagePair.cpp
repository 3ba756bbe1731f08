/*
 * Pairs the English texts with those of one language, row by row, and writes the translated side
 * back. Load matches both sides by upper-cased identifier, set by set, and replaces folder,
 * language and rows only after every read has succeeded, so a failed call leaves the earlier
 * translation open. Save needs that state. Each row holds its text as loaded beside the current
 * one; IsModified and StateOf compare the two, and a complete Save makes them equal again.
 */
#include "LanguagePair.h"

#include "model/TextFile.h"
#include "model/TextFormat.h"

#include <QDir>

#include <algorithm>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

namespace {

// Indexed by the numeric value of Set, since Load and Save cast their loop counter to it; the
// order must match that enum.
const char *const Extensions[2] = {".kui", ".kms"};

// id=text lines; the first line of an identifier counts (lookups ignore letter case).
bool readPairs(const QString &path, QList<QPair<QString, QString>> &pairs, QString *error)
{
    pairs.clear();
    // A file that does not exist counts as empty, so a new language opens with its translations
    // blank.
    if (!QFileInfo::exists(path))
        return true;
    QStringList lines;
    if (!ReadTextFile(path, lines, error))
        return false;
    QHash<QString, bool> seen;
    for (const QString &line : lines) {
        const qsizetype eq = line.indexOf(u'=');
        // Skips lines without "=" or with nothing before it. Only the first "=" splits: "a=b=c"
        // gives "a" and "b=c".
        if (eq <= 0)
            continue;
        const QString id = line.left(eq);
        if (seen.contains(id.toUpper()))
            continue;
        seen.insert(id.toUpper(), true);
        pairs.append({id, line.mid(eq + 1)});
    }
    return true;
}

} // namespace

bool TLanguagePair::Load(const QString &folder, const QString &language, QString *error)
{
    static const QRegularExpression plain(QStringLiteral("^[^/\\\\.][^/\\\\]*$"));
    // The language becomes a file name, so "../de" is refused; "english" would make Save overwrite
    // the source texts.
    if (!plain.match(language).hasMatch() || language.compare(u"english"_qs, Qt::CaseInsensitive) == 0) {
        if (error)
            *error = QStringLiteral("%1 is not a language that can be translated").arg(language);
        return false;
    }
    QList<Row> rows;
    for (int s = 0; s < 2; ++s) {
        QList<QPair<QString, QString>> english, translated;
        const QString ext = QString::fromLatin1(Extensions[s]);
        if (!readPairs(QDir(folder).filePath(u"english"_qs + ext), english, error)
            || !readPairs(QDir(folder).filePath(language + ext), translated, error))
            return false;
        QHash<QString, QString> byId;
        for (const auto &[id, text] : translated)
            byId.insert(id.toUpper(), text);
        QHash<QString, bool> inEnglish;
        for (const auto &[id, text] : english) {
            Row r;
            r.set = Set(s);
            r.id = id;
            r.english = text;
            r.translation = r.loaded = byId.value(id.toUpper());
            inEnglish.insert(id.toUpper(), true);
            rows << r;
        }
        // Identifiers found only in the translation follow the English rows with an empty English
        // text, and Save keeps them.
        for (const auto &[id, text] : translated) {
            if (inEnglish.contains(id.toUpper()))
                continue;
            Row r;
            r.set = Set(s);
            r.id = id;
            r.translation = r.loaded = text;
            rows << r;
        }
    }
    m_folder = folder;
    m_language = language;
    m_rows = rows;
    return true;
}

QString TLanguagePair::FilePath(Set set) const
{
    return QDir(m_folder).filePath(m_language + QString::fromLatin1(Extensions[set]));
}

bool TLanguagePair::Save(QString *error)
{
    if (m_language.isEmpty()) {
        if (error)
            *error = QStringLiteral("No translation is open");
        return false;
    }
    for (int s = 0; s < 2; ++s) {
        QStringList lines;
        for (const Row &r : m_rows) {
            // A line is one line: breaks typed into a text would end it early.
            QString text = r.translation;
            text.replace(u'\r', u' ').replace(u'\n', u' ');
            // Blank translations are left out of the file and come back as missing on the next
            // Load.
            if (r.set == s && !text.trimmed().isEmpty())
                lines << r.id + u'=' + text;
        }
        if (!WriteTextFile(FilePath(Set(s)), lines, error))
            return false;
    }
    for (Row &r : m_rows)
        r.loaded = r.translation;
    return true;
}

bool TLanguagePair::IsModified() const
{
    return std::any_of(m_rows.begin(), m_rows.end(), [](const Row &r) { return r.translation != r.loaded; });
}

bool TLanguagePair::PlaceholdersMatch(const QString &english, const QString &translation)
{
    bool validEnglish = true, validTranslation = true;
    const QString a = PlaceholderKinds(english, &validEnglish);
    const QString b = PlaceholderKinds(translation, &validTranslation);
    // Validity must agree too: a malformed English text accepts only a translation that is also
    // flagged malformed.
    return a == b && validTranslation == validEnglish;
}

TLanguagePair::State TLanguagePair::StateOf(const Row &row)
{
    // The first match wins: an edited row whose placeholders differ reports that, not Changed.
    if (row.english.isEmpty())
        return NotInEnglish;
    if (row.translation.trimmed().isEmpty())
        return Missing;
    if (!PlaceholdersMatch(row.english, row.translation))
        return PlaceholdersDiffer;
    if (row.translation != row.loaded)
        return Changed;
    return Translated;
}
