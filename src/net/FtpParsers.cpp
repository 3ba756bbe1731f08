// Parsers of FTP replies, listings and passive-mode replies. Nothing here trusts the server.
#include "net/FtpClient.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace vw::net {

namespace {

// The code of a reply line: three digits followed by a space, a dash or the end of the line.
int LineCode(const QByteArray &line, char *separator)
{
    // The first digit is 1 to 5; "000" or "900" is no reply line.
    if (line.size() < 3 || line[0] < '1' || line[0] > '5')
        return 0;
    for (int i = 1; i < 3; ++i)
        if (line[i] < '0' || line[i] > '9')
            return 0;
    const char sep = line.size() > 3 ? line[3] : ' ';
    if (sep != ' ' && sep != '-')
        return 0;
    *separator = sep;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

// Strips the line ending and decodes as UTF-8; bytes that are not valid UTF-8 become replacement
// characters rather than an error.
QString LineText(const QByteArray &line)
{
    QByteArray body = line;
    while (body.endsWith('\r') || body.endsWith('\n'))
        body.chop(1);
    return QString::fromUtf8(body);
}

// In calendar order, since the position of a name plus one is used as the month number.
const QStringList &MonthNames()
{
    static const QStringList names = {QStringLiteral("jan"), QStringLiteral("feb"), QStringLiteral("mar"),
                                      QStringLiteral("apr"), QStringLiteral("may"), QStringLiteral("jun"),
                                      QStringLiteral("jul"), QStringLiteral("aug"), QStringLiteral("sep"),
                                      QStringLiteral("oct"), QStringLiteral("nov"), QStringLiteral("dec")};
    return names;
}

} // namespace

// Call it again after more bytes arrive: an unfinished reply stays in buffer and is scanned again
// from its first line, while *reply is written only on success. For example "230-Hi", "230-More",
// " 230 x", "230 Done" give code 230 and the four texts "Hi", "More", " 230 x" and "Done"; the
// third line starts with a space, so it has no code and is kept whole.
bool TakeReply(QByteArray &buffer, FtpReply *reply)
{
    // Lines end in LF (CR LF in the normal case). A multi-line reply starts with "ddd-" and ends
    // with a line "ddd " of the same code; lines between may hold anything.
    qsizetype pos = 0;
    int code = 0;
    QStringList lines;
    while (true) {
        const qsizetype eol = buffer.indexOf('\n', pos);
        if (eol < 0)
            return false;
        const QByteArray line = buffer.mid(pos, eol - pos);
        pos = eol + 1;
        char sep = 0;
        const int lineCode = LineCode(line, &sep);
        if (code == 0) {
            if (lineCode == 0) {
                // Garbage before a reply: drop the line so that the stream can recover.
                buffer.remove(0, pos);
                // The removal shifted the remaining bytes to the front, so scanning must restart
                // at 0.
                pos = 0;
                continue;
            }
            code = lineCode;
            lines.append(LineText(line.mid(4)));
            if (sep == ' ')
                break;
            continue;
        }
        // Only the opening code followed by a space ends the reply; a line with another code is
        // ordinary text inside it.
        if (lineCode == code && sep == ' ') {
            lines.append(LineText(line.mid(4)));
            break;
        }
        // Continuation lines may repeat the code with a dash; strip it then.
        if (lineCode == code && sep == '-')
            lines.append(LineText(line.mid(4)));
        else
            lines.append(LineText(line));
    }
    // Removes just this reply, so that a following one already received stays for the next call.
    buffer.remove(0, pos);
    reply->code = code;
    reply->text = lines.join(QLatin1Char('\n'));
    return true;
}

// Measures everything in buffer, so complete replies still waiting there would count as well. A
// size exactly at a cap passes.
QString ReplyOverCap(const QByteArray &buffer)
{
    if (buffer.size() > MaxReplyBytes)
        return QStringLiteral("The server's reply is longer than %1 bytes").arg(MaxReplyBytes);
    qsizetype start = 0;
    while (start < buffer.size()) {
        qsizetype eol = buffer.indexOf('\n', start);
        // The last line may still be arriving; measuring it up to the end of the data catches a
        // line that never ends.
        if (eol < 0)
            eol = buffer.size();
        if (eol - start > MaxReplyLineBytes)
            return QStringLiteral("A line of the server's reply is longer than %1 bytes").arg(MaxReplyLineBytes);
        start = eol + 1;
    }
    return {};
}

bool ParseListLine(const QString &line, FtpEntry *entry)
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty())
        return false;

    // Windows (DOS) form: "03-15-24  10:05AM       <DIR>          name" or "... 1234 name".
    static const QRegularExpression dos(QStringLiteral(
        "^(\\d{1,2})-(\\d{1,2})-(\\d{2,4})\\s+(\\d{1,2}):(\\d{2})\\s*([AaPp][Mm])?\\s+(<DIR>|\\d+)\\s+(.+)$"));
    QRegularExpressionMatch m = dos.match(line);
    if (m.hasMatch()) {
        FtpEntry e;
        int year = m.captured(3).toInt();
        // Two-digit years pivot at 70: 24 becomes 2024 and 70 becomes 1970.
        if (m.captured(3).size() == 2)
            year += year < 70 ? 2000 : 1900;
        int hour = m.captured(4).toInt();
        const QString half = m.captured(6).toUpper();
        // The 12-hour clock needs both corrections: 1 PM becomes 13, 12 PM stays 12 and 12 AM
        // becomes 0. Without a suffix the hour is taken as 24-hour time.
        if (half == QLatin1String("PM") && hour < 12)
            hour += 12;
        if (half == QLatin1String("AM") && hour == 12)
            hour = 0;
        // This form puts the month first, so "03-15-24" is 15 March 2024. An impossible date or
        // time leaves modified invalid but keeps the entry.
        const QDate date(year, m.captured(1).toInt(), m.captured(2).toInt());
        const QTime time(hour, m.captured(5).toInt());
        if (date.isValid() && time.isValid())
            e.modified = QDateTime(date, time);
        if (m.captured(7) == QLatin1String("<DIR>"))
            e.directory = true;
        else
            e.size = m.captured(7).toLongLong();
        e.name = m.captured(8);
        *entry = e;
        return !e.name.isEmpty();
    }

    // Unix form: "drwxr-xr-x 2 owner group 4096 Mar 15 10:05 name" (group may be missing,
    // the year may replace the time, a link ends in " -> target").
    static const QRegularExpression unix(QStringLiteral(
        "^([-dlbcps])[-rwxsStTl]{9}[+@.]?\\s+(?:\\d+\\s+)?(?:\\S+\\s+){1,2}?(\\d+)\\s+"
        "([A-Za-z]{3})\\s+(\\d{1,2})\\s+(\\d{1,2}:\\d{2}|\\d{4})\\s(.+)$"));
    // The lazy one-or-two-word group copes with a missing group column. In "owner 100 4096 Mar"
    // one word is tried first, making 100 the size, but "4096" is no month, so the match
    // backtracks to two words and the size becomes 4096.
    m = unix.match(line);
    if (!m.hasMatch())
        return false;
    FtpEntry e;
    const QChar type = m.captured(1).at(0);
    e.directory = type == QLatin1Char('d');
    e.link = type == QLatin1Char('l');
    e.size = m.captured(2).toLongLong();
    QString name = m.captured(6);
    // The name starts after exactly one space; further spaces belong to it.
    if (e.link) {
        // The entry must carry the link's own name, as later commands address the link and not its
        // target.
        const qsizetype arrow = name.indexOf(QLatin1String(" -> "));
        if (arrow > 0)
            name = name.left(arrow);
    }
    if (name.isEmpty())
        return false;
    e.name = name;
    // An unknown month gives -1 + 1 = 0, which skips the date below; the entry is still returned,
    // with modified invalid.
    const int month = int(MonthNames().indexOf(m.captured(3).toLower())) + 1;
    const int day = m.captured(4).toInt();
    const QString when = m.captured(5);
    if (month > 0) {
        if (when.contains(QLatin1Char(':'))) {
            const QTime time = QTime::fromString(when, QStringLiteral("H:mm"));
            // The listing omits the year, so the current one is tried first. On 10 January 2025,
            // "Dec 30" would lie in the future and becomes 30 December 2024. The one day of slack
            // allows for a server whose clock or time zone is ahead.
            const QDate today = QDate::currentDate();
            QDate date(today.year(), month, day);
            // A time instead of a year means within the last six months or so.
            if (date.isValid() && date > today.addDays(1))
                date = QDate(today.year() - 1, month, day);
            if (date.isValid() && time.isValid())
                e.modified = QDateTime(date, time);
        } else {
            const QDate date(when.toInt(), month, day);
            if (date.isValid())
                e.modified = QDateTime(date, QTime(0, 0));
        }
    }
    *entry = e;
    return true;
}

// Facts that are unknown or malformed are skipped, and only a missing separator or an empty name
// fails the line. *entry is written only on success.
bool ParseMlsdLine(const QString &line, FtpEntry *entry)
{
    QString text = line;
    while (text.endsWith(QLatin1Char('\r')) || text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    // The first "; " ends the facts, so a later one belongs to the name: "type=file;size=5; a; b"
    // names "a; b".
    const qsizetype space = text.indexOf(QLatin1String("; "));
    qsizetype nameStart = -1;
    QString facts;
    if (space >= 0) {
        facts = text.left(space);
        nameStart = space + 2;
    } else if (text.startsWith(QLatin1Char(' '))) {
        nameStart = 1;   // no facts at all
    } else {
        return false;
    }
    FtpEntry e;
    e.name = text.mid(nameStart);
    if (e.name.isEmpty())
        return false;
    for (const QString &fact : facts.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Splits at the first "=" only, because a value may contain another:
        // "type=OS.unix=slink:/x" has the key "type" and the value "OS.unix=slink:/x".
        const qsizetype eq = fact.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = fact.left(eq).trimmed().toLower();
        const QString value = fact.mid(eq + 1);
        if (key == QLatin1String("type")) {
            const QString v = value.toLower();
            e.directory = v == QLatin1String("dir") || v == QLatin1String("cdir") || v == QLatin1String("pdir");
            e.link = v.startsWith(QLatin1String("os.unix=symlink")) || v.startsWith(QLatin1String("os.unix=slink"));
        } else if (key == QLatin1String("size") || key == QLatin1String("sizd")) {
            bool ok = false;
            const qint64 size = value.toLongLong(&ok);
            // The "sizd" fact is recognised but not stored, so size stays -1 for it.
            if (ok && size >= 0 && key == QLatin1String("size"))
                e.size = size;
        } else if (key == QLatin1String("modify")) {
            // The first 14 characters are the date and time to the second; a fraction such as
            // ".123" after them is dropped.
            QDateTime when = QDateTime::fromString(value.left(14), QStringLiteral("yyyyMMddHHmmss"));
            if (when.isValid()) {
                // MLSD times are in UTC. This keeps the clock reading and changes only the zone,
                // unlike the LIST times above, which are taken as local.
                when.setTimeZone(QTimeZone::utc());
                e.modified = when;
            }
        }
    }
    *entry = e;
    return true;
}

bool ParsePassiveReply(const QString &text, QString *host, quint16 *port)
{
    static const QRegularExpression numbers(
        QStringLiteral("(\\d{1,3}),\\s*(\\d{1,3}),\\s*(\\d{1,3}),\\s*(\\d{1,3}),\\s*(\\d{1,3}),\\s*(\\d{1,3})"));
    const QRegularExpressionMatch m = numbers.match(text);
    if (!m.hasMatch())
        return false;
    int n[6];
    for (int i = 0; i < 6; ++i) {
        n[i] = m.captured(i + 1).toInt();
        // Three digits allow up to 999; the limit of 255 also keeps the port within 65535.
        if (n[i] > 255)
            return false;
    }
    *host = QStringLiteral("%1.%2.%3.%4").arg(n[0]).arg(n[1]).arg(n[2]).arg(n[3]);
    *port = quint16(n[4] * 256 + n[5]);
    // Host and port are already written when a zero port makes the call fail, so use them only
    // after true.
    return *port != 0;
}

bool ParseExtendedPassiveReply(const QString &text, quint16 *port)
{
    // "(|||port|)": the delimiter is any printable character, the same four times.
    const qsizetype open = text.indexOf(QLatin1Char('('));
    // Ensures that the three delimiters and at least one character after them exist before they
    // are read by index.
    if (open < 0 || open + 4 >= text.size())
        return false;
    const QChar d = text.at(open + 1);
    if (text.at(open + 2) != d || text.at(open + 3) != d)
        return false;
    const qsizetype end = text.indexOf(d, open + 4);
    if (end < 0)
        return false;
    bool ok = false;
    // In "(|||6446|)" the digits run from open + 4 to the closing delimiter. An empty or
    // non-numeric field clears ok, and *port is left unchanged on each failure.
    const uint value = text.mid(open + 4, end - open - 4).toUInt(&ok);
    if (!ok || value == 0 || value > 65535)
        return false;
    *port = quint16(value);
    return true;
}

} // namespace vw::net
