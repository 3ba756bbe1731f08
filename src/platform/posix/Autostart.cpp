/*
 * Stores login programs as desktop entry files in an autostart folder and finds them again by a
 * name kept inside each file. Reading a folder parses each *.desktop file and keeps those that
 * carry that name. Writing and deleting first go through the same reading to find the entry's
 * file, so an entry is matched by its stored name and not by its file name. Commands and names are
 * escaped on the way out and unescaped on the way in by paired helpers. Nothing is cached: each
 * call reads the folder again.
 */
#include "platform/Autostart.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace vw::platform {

namespace {

// The key that holds the unaltered entry name. A desktop file without it is skipped by
// parseEntry(), so other programs' entries are neither listed, rewritten nor deleted.
constexpr char NameKey[] = "X-Vaultwyn-Name";
constexpr qsizetype MaxStem = 180;

// A relative or unset path gives an empty string, which the callers take as a cue to use their
// default.
QString envPath(const char *name)
{
    const QString v = QString::fromLocal8Bit(qgetenv(name));
    return QDir::isAbsolutePath(v) ? v : QString();
}

// Desktop entry strings: backslash, newline, tab and carriage return are escaped.
QString escapeValue(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (const QChar c : s) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            // Other control characters have no escape here and become a space, so they do not
            // survive a round trip.
            if (c.unicode() < 0x20)
                out += u' ';
            else
                out += c;
        }
    }
    return out;
}

// Works in one pass, so an escaped backslash followed by "n" gives a backslash and an "n", not a
// newline. An unknown escape, or a lone backslash at the end, is kept as it stands.
QString unescapeValue(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c != u'\\' || i + 1 == s.size()) {
            out += c;
            continue;
        }
        const QChar n = s.at(++i);
        switch (n.unicode()) {
        case 's': out += u' '; break;
        case 'n': out += u'\n'; break;
        case 't': out += u'\t'; break;
        case 'r': out += u'\r'; break;
        case '\\': out += u'\\'; break;
        default: out += c; out += n;
        }
    }
    return out;
}

// A literal "%" in Exec is written "%%" (a single one starts a field code).
QString toExec(const QString &command)
{
    QString s = command;
    s.replace(u'%', QLatin1String("%%"));
    return escapeValue(s);
}

QString fromExec(const QString &exec)
{
    // Undoes toExec() in reverse order: the string escapes go first, then each "%%" becomes "%".
    QString s = unescapeValue(exec);
    s.replace(QLatin1String("%%"), QLatin1String("%"));
    return s;
}

// Returns true only when the name key was found; a missing Exec line leaves the command as it was.
// The first occurrence of each key wins, and lines outside the main group are ignored.
bool parseEntry(const QString &path, TAutostartEntry &entry)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > 256 * 1024)
        return false;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    bool inMain = false;
    bool haveName = false;
    bool haveExec = false;
    for (QString line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.startsWith(u'[')) {
            inMain = line.trimmed() == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMain || line.startsWith(u'#'))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (!haveName && key == QLatin1String(NameKey)) {
            entry.name = unescapeValue(value);
            haveName = true;
        } else if (!haveExec && key == QLatin1String("Exec")) {
            entry.command = fromExec(value);
            haveExec = true;
        }
    }
    entry.file = path;
    return haveName;
}

// Ignores case and gives the first match in file-name order, or an empty string.
QString findFile(const QString &dir, const QString &name)
{
    for (const TAutostartEntry &e : ReadAutostartEntries(dir)) {
        if (e.name.compare(name, Qt::CaseInsensitive) == 0)
            return e.file;
    }
    return {};
}

} // namespace

QString UserAutostartDir()
{
    QString base = envPath("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart");
}

QString SystemAutostartDir()
{
    const QString dir = envPath("VW_SYSTEM_AUTOSTART_DIR");
    return dir.isEmpty() ? QStringLiteral("/etc/xdg/autostart") : dir;
}

// Lower-casing first makes "My App" and "my app" share one file, vaultwyn-my%20app.desktop.
QString AutostartFileName(const QString &name)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = name.toLower().toUtf8();
    QString stem;
    for (const char ch : utf8) {
        // Bytes from 0x80 up could be negative as plain char and would index outside the hex
        // table.
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-') {
            stem += QLatin1Char(static_cast<char>(c));
        } else {
            stem += u'%';
            stem += QLatin1Char(hex[c >> 4]);
            stem += QLatin1Char(hex[c & 15]);
        }
    }
    // Keeps 163 characters, a dash and 16 digest digits, again 180 in all. The digest covers the
    // whole name, so long names with the same beginning still get different files.
    if (stem.size() > MaxStem) {
        const QByteArray digest = QCryptographicHash::hash(utf8, QCryptographicHash::Sha1).toHex().left(16);
        stem = stem.left(MaxStem - 17) + u'-' + QString::fromLatin1(digest);
    }
    return QStringLiteral("vaultwyn-") + stem + QStringLiteral(".desktop");
}

QList<TAutostartEntry> ReadAutostartEntries(const QString &dir)
{
    QList<TAutostartEntry> result;
    const QDir d(dir);
    const QStringList files = d.entryList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString &f : files) {
        TAutostartEntry e;
        if (parseEntry(d.filePath(f), e))
            result.append(e);
    }
    return result;
}

bool WriteAutostartEntry(const QString &dir, const QString &name, const QString &command, QString *error)
{
    if (name.isEmpty()) {
        if (error)
            *error = QStringLiteral("An autostart entry needs a name");
        return false;
    }
    if (!QDir().mkpath(dir)) {
        if (error)
            *error = QStringLiteral("Cannot create the folder %1").arg(dir);
        return false;
    }
    // An existing entry is rewritten in its own file, whatever that is called; a second file would
    // give the same name twice.
    QString path = findFile(dir, name);
    if (path.isEmpty())
        path = dir + u'/' + AutostartFileName(name);
    // The three values go in through one arg() call, so a "%2" inside a name is not taken for a
    // placeholder.
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=%1\n"
                                        "Exec=%2\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n"
                                        "%3=%1\n")
                             .arg(escapeValue(name), toExec(command), QLatin1String(NameKey));
    // The old entry stays intact until commit() succeeds.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0 || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

// A name that is not there counts as a failure. When several files carry the name, only the first
// one found is removed.
bool DeleteAutostartEntry(const QString &dir, const QString &name, QString *error)
{
    const QString path = findFile(dir, name);
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("There is no autostart entry named %1").arg(name);
        return false;
    }
    QFile f(path);
    if (!f.remove()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

} // namespace vw::platform
