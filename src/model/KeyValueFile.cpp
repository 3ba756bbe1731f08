/*
 * Converts between "key=value" lines and a lookup table. The reader folds each key once, when the
 * lines are set, and answers the typed reads from a hash through Find; it also keeps the raw
 * lines, because the hash holds one value per key while FindOccurrence has to count repeats in
 * file order. The writer only appends, so the order of the Add calls becomes the order of the
 * lines. Reading and writing meet in the text forms of Conversions.h, which both sides use for
 * booleans, numbers and dates.
 */
#include "model/KeyValueFile.h"

#include "model/Conversions.h"

namespace {

// Case folding code point by code point; a lone surrogate is kept as it is, so any key, however
// broken, folds to one text.
QString foldAny(QStringView key)
{
    QString out;
    out.reserve(key.size());
    for (qsizetype i = 0; i < key.size(); ++i) {
        const QChar c = key[i];
        if (c.isHighSurrogate() && i + 1 < key.size() && key[i + 1].isLowSurrogate()) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(c, key[i + 1]));
            // The size of the result is tested afresh, because the folded code point decides how
            // many UTF-16 units are written, not the pair it came from.
            if (QChar::requiresSurrogates(folded)) {
                out += QChar(QChar::highSurrogate(folded));
                out += QChar(QChar::lowSurrogate(folded));
            } else {
                out += QChar(char16_t(folded));
            }
            // Steps over the low half, which was consumed together with the high one; otherwise it
            // would be added again as a lone surrogate.
            ++i;
        } else if (c.isSurrogate()) {
            out += c;
        } else {
            out += c.toCaseFolded();
        }
    }
    return out;
}

// Keys are nearly always plain ASCII (numbers, English names): those fold without a lookup.
QString fold(QStringView key)
{
    // The buffer starts uninitialized and is either filled to its last unit or dropped: the first
    // unit from 0x80 up hands the whole key to foldAny, which starts again from the original text.
    // "SMTP Port" becomes "smtp port", with 'S' (83) turning into 's' (115).
    QString out(key.size(), Qt::Uninitialized);
    char16_t *to = reinterpret_cast<char16_t *>(out.data());
    for (qsizetype i = 0; i < key.size(); ++i) {
        const char16_t c = key[i].unicode();
        if (c >= 0x80)
            return foldAny(key);
        to[i] = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    }
    return out;
}

} // namespace

QStringView KeyOfLine(QStringView line)
{
    // The result is a view into the caller's line and must not outlive it. For "=x" it is empty
    // but not null, which lets FindOccurrence tell an empty key from a line without "=".
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? QStringView() : line.left(eq);
}

void TKeyValueReader::SetLines(const QStringList &lines)
{
    m_lines = lines;
    m_values.clear();
    m_values.reserve(lines.size());
    for (const QString &line : lines) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        // Nothing is trimmed: "Log =1" is stored under "log " with the space, and "a=b=c" gives
        // key "a" with value "b=c".
        const QString key = fold(QStringView(line).left(eq));
        // An insert would replace the value already there, so this test is what makes the first
        // line win: after "A=1" and "a=2" the value is "1".
        if (!m_values.contains(key))
            m_values.insert(key, line.mid(eq + 1));
    }
}

void TKeyValueReader::Clear()
{
    m_lines.clear();
    m_values.clear();
}

bool TKeyValueReader::Find(const QString &key, QString *value) const
{
    const auto it = m_values.constFind(fold(key));
    if (it == m_values.constEnd())
        return false;
    // On a miss *value is left untouched; Text relies on this to return its fresh, empty string.
    if (value)
        *value = it.value();
    return true;
}

QString TKeyValueReader::Text(const QString &key) const
{
    QString v;
    Find(key, &v);
    return v;
}

bool TKeyValueReader::Bool(const QString &key) const
{
    QString v;
    return Find(key, &v) && TextToBool(v);
}

int TKeyValueReader::Int(const QString &key, int def) const
{
    QString v;
    return Find(key, &v) ? TextToIntDef(v, def) : def;
}

qint64 TKeyValueReader::Int64(const QString &key, qint64 def) const
{
    QString v;
    return Find(key, &v) ? TextToInt64Def(v, def) : def;
}

double TKeyValueReader::Date(const QString &key, double def) const
{
    QString v;
    double d = 0;
    // The date is used only if BitsToDate accepts the text, so the 0 in d is never returned for a
    // refused value.
    return Find(key, &v) && BitsToDate(v, d) ? d : def;
}

bool TKeyValueReader::FindOccurrence(const QString &key, int n, QString *value) const
{
    const QString folded = fold(key);
    for (const QString &line : m_lines) {
        const QStringView k = KeyOfLine(line);
        if (k.isNull() || fold(k) != folded)
            continue;
        // n counts down over the matching lines only. With n = 1 the first match lowers it to 0
        // and the second one is returned.
        if (n-- == 0) {
            if (value)
                *value = line.mid(k.size() + 1);
            return true;
        }
    }
    return false;
}

void TKeyValueWriter::Add(const QString &key, const QString &value)
{
    // Both parts are flattened before joining, since a break in either would split the entry into
    // two lines on reading.
    m_lines.append(SingleLine(key) + u'=' + SingleLine(value));
}

void TKeyValueWriter::AddBool(const QString &key, bool value)
{
    Add(key, BoolToText(value));
}

void TKeyValueWriter::AddInt(const QString &key, int value)
{
    Add(key, IntToText(value));
}

void TKeyValueWriter::AddDate(const QString &key, double value)
{
    Add(key, DateToBits(value));
}

bool HasLineBreak(QStringView value)
{
    for (const QChar c : value) {
        if (c == u'\r' || c == u'\n')
            return true;
    }
    return false;
}

QString SingleLine(const QString &value)
{
    if (!HasLineBreak(value))
        return value;
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == u'\r') {
            // CR LF is taken as a pair so that it gives one space: "a\r\nb" becomes "a b", while
            // "a\n\rb" gets two spaces.
            if (i + 1 < value.size() && value.at(i + 1) == u'\n')
                ++i;
            out += u' ';
        } else if (c == u'\n') {
            out += u' ';
        } else {
            out += c;
        }
    }
    return out;
}
