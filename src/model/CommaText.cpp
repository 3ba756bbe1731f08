/*
 * Turns a list of strings into one comma-separated text and back. Writing quotes just the items
 * that hold a comma, a quote or a blank; both readers share one grammar, in which blanks outside
 * quotes separate items as a comma does. FromCommaText builds strings, while SplitCommaText walks
 * the text the same way but hands out views, so a change to the grammar has to be made in both.
 */
#include "model/CommaText.h"

namespace {

// NUL lies outside the range, so it counts as ordinary text.
inline bool isBlank(QChar c)
{
    return c.unicode() >= 0x01 && c.unicode() <= 0x20;
}

bool needsQuotes(const QString &s)
{
    for (const QChar c : s) {
        if (c == u',' || c == u'"' || isBlank(c))
            return true;
    }
    return false;
}

} // namespace

QString ToCommaText(const QStringList &items)
{
    if (items.isEmpty())
        return {};
    // Joined plainly, one empty string would give an empty text, which reads back as no items at
    // all.
    if (items.size() == 1 && items.first().isEmpty())
        return QStringLiteral("\"\"");
    QString out;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += u',';
        const QString &s = items.at(i);
        // The item say "hi" is written as "say ""hi""": wrapped in quotes, with each inner quote
        // doubled.
        if (needsQuotes(s)) {
            out += u'"';
            for (const QChar c : s) {
                if (c == u'"')
                    out += u'"';
                out += c;
            }
            out += u'"';
        } else {
            out += s;
        }
    }
    return out;
}

QStringList FromCommaText(QStringView text)
{
    QStringList items;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && isBlank(text[i]))
        ++i;
    // Each pass starts on a non-blank. An unquoted item may be empty, as between the commas of
    // a,,b, but then the comma below is consumed, so the loop still advances.
    while (i < n) {
        QString item;
        if (text[i] == u'"') {
            ++i;
            // A quoted item without a closing quote runs to the end of the text.
            while (i < n) {
                if (text[i] == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        item += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            const qsizetype start = i;
            while (i < n && text[i] != u',' && !isBlank(text[i]))
                ++i;
            item = text.mid(start, i - start).toString();
        }
        items.append(item);
        // The comma is optional here: a b gives two items, just as a,b does.
        while (i < n && isBlank(text[i]))
            ++i;
        if (i < n && text[i] == u',') {
            ++i;
            // Only a comma that is the very last character adds an empty item.
            if (i >= n)
                items.append(QString());
            while (i < n && isBlank(text[i]))
                ++i;
        }
    }
    return items;
}

qsizetype SplitCommaText(QStringView text, QStringView *items, qsizetype max, QString *scratch)
{
    qsizetype count = 0;
    // Items past max are counted but not stored, so the result can exceed max and tells the caller
    // how much room is needed.
    auto add = [&](QStringView item) {
        if (count < max)
            items[count] = item;
        ++count;
    };
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && isBlank(text[i]))
        ++i;
    while (i < n) {
        if (text[i] == u'"') {
            const qsizetype start = ++i;
            bool doubled = false;
            qsizetype end = n;
            while (i < n) {
                if (text[i] == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        doubled = true;
                        i += 2;
                        continue;
                    }
                    end = i++;
                    break;
                }
                ++i;
            }
            if (end == n)
                end = i;
            const QStringView raw = text.mid(start, end - start);
            // The count check keeps scratch within its max strings; items beyond that are just
            // counted.
            if (doubled && count < max) {
                // Every quote in raw is one of a pair: keep the first of each. The scratch
                // string's buffer is reused when it is not shared.
                QString &s = scratch[count];
                s.resize(raw.size());
                QChar *out = s.data();
                qsizetype k = 0;
                // For raw a""b, j visits 0, 1 and 3 and k ends at 3, leaving a"b. The result is
                // never longer than raw, so the first resize is enough.
                for (qsizetype j = 0; j < raw.size(); ++j) {
                    out[k++] = raw[j];
                    if (raw[j] == u'"')
                        ++j;
                }
                s.resize(k);
                // The view points into scratch[count], so it holds just until that string is
                // changed or destroyed.
                add(s);
            } else {
                add(raw);
            }
        } else {
            const qsizetype start = i;
            while (i < n && text[i] != u',' && !isBlank(text[i]))
                ++i;
            add(text.mid(start, i - start));
        }
        while (i < n && isBlank(text[i]))
            ++i;
        if (i < n && text[i] == u',') {
            ++i;
            if (i >= n)
                add(QStringView());
            while (i < n && isBlank(text[i]))
                ++i;
        }
    }
    return count;
}
