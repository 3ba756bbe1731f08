/*
 * Holds the general helpers of the program: template expansion, size and path texts, passphrase
 * scoring, file masks, run-at-logon entries, file operations and the tools object that closes
 * programs and deletes folder trees. Most are free functions without state that rest on the
 * platform layer. The mask code is the most connected part: comma text becomes a TMaskSet, which
 * judges single paths directly or, through TMaskFilter, the files of a folder walk, with the
 * folder work done once per folder. TKesTools repeats some of the free functions, with its own
 * locale for the templates and callbacks that watch a deletion.
 */
#include "model/KesCommonW.h"
#include "model/CommaText.h"
#include "model/KesRegistryW.h"
#include "model/ProgramFolder.h"
#include "model/TextFile.h"
#include "platform/FileSystem.h"
#include "platform/Processes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace vw::platform;

// ---- name templates ----------------------------------------------------------------------------

namespace {

// The long time format without the time zone, which has no place in a file name.
QString longTimeFormat(const QLocale &locale)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    // Inside single quotes a "t" is literal text and is kept. Outside them it stands for the time
    // zone and is skipped, so "HH:mm:ss t" becomes "HH:mm:ss " and simplified() then removes the
    // space left at the end.
    for (const QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        out += c;
    }
    return out.simplified();
}

// The clock is a function so that the time is read just for the templates that occur. With a
// running clock two templates in one text can therefore see slightly different times.
QString expand(const QString &text, const QString &taskName, const QString &computerName,
               const std::function<QDateTime()> &clock, const QLocale &locale)
{
    QString s = text;
    // The longer name must go before its own beginning: if "%COMPUTERNAME" were replaced first,
    // "%COMPUTERNAMENOSPACES" would turn into the computer name followed by "NOSPACES". The names
    // are matched with their case.
    if (s.contains(u"%COMPUTERNAMENOSPACES"))
        s.replace(u"%COMPUTERNAMENOSPACES"_qs, SpacesToPercent20(computerName));
    if (s.contains(u"%COMPUTERNAME"))
        s.replace(u"%COMPUTERNAME"_qs, computerName);
    if (s.contains(u"%DATENOTIME"))
        s.replace(u"%DATENOTIME"_qs, locale.toString(clock().date(), QLocale::ShortFormat));
    if (s.contains(u"%DATETIME")) {
        const QDateTime now = clock();
        QString general = locale.toString(now.date(), QLocale::ShortFormat);
        // At exactly midnight the text is the date alone, without a time.
        if (now.time() != QTime(0, 0))
            general += u' ' + locale.toString(now.time(), longTimeFormat(locale));
        s.replace(u"%DATETIME"_qs, general);
    }
    // The steps run one after another on the same text, so a "%TIMENODATE" inside the task name is
    // expanded by the next step, while the date templates, already done, would stay as they are.
    if (s.contains(u"%TASKNAME"))
        s.replace(u"%TASKNAME"_qs, taskName);
    if (s.contains(u"%TIMENODATE"))
        s.replace(u"%TIMENODATE"_qs, locale.toString(clock().time(), longTimeFormat(locale)));
    return s;
}

} // namespace

QString ExpandTemplates(const QString &text, const QString &taskName)
{
    // Text without a percent sign cannot hold a template, so the host name and the system locale
    // are not asked for.
    if (!text.contains(u'%'))
        return text;
    return expand(text, taskName, ComputerName(), [] { return QDateTime::currentDateTime(); }, QLocale::system());
}

QString ExpandTemplatesAt(const QString &text, const QString &taskName, const QString &computerName,
                          const QDateTime &now, const QLocale &locale)
{
    // The clock returns the given moment each time, so all templates in the text agree and the
    // result can be repeated.
    return expand(text, taskName, computerName, [now] { return now; }, locale);
}

// ---- sizes -------------------------------------------------------------------------------------

QString FormatSize(qint64 bytes)
{
    static constexpr struct
    {
        qint64 unit;
        const char *suffix;
    } units[] = {{qint64(1) << 40, " TB"}, {qint64(1) << 30, " GB"}, {qint64(1) << 20, " MB"}, {qint64(1) << 10, " KB"}};
    // The units run from large to small, so the first that fits is the largest: 1536 gives 1.50 KB
    // and 1023 stays "1023 bytes". Rounding does not move a value to the next unit, so 1048575
    // gives 1024.00 KB.
    for (const auto &u : units) {
        if (bytes >= u.unit) {
            QString number = QString::asprintf("%.2f", double(bytes) / double(u.unit));
            // asprintf writes a "." whatever the locale is, so the system's own decimal sign is
            // put in afterwards.
            number.replace(u'.', QLocale::system().decimalPoint());
            return number + QLatin1String(u.suffix);
        }
    }
    return QString::number(bytes) + QLatin1String(" bytes");
}

qint64 FileSizeOf(const QString &path)
{
    qint64 size = 0;
    // Gives 0 for a folder or a missing path as well, so 0 does not prove that an empty file is
    // there.
    return KindOf(path, &size) == PathKind::File ? size : 0;
}

// ---- paths -------------------------------------------------------------------------------------

QString IncludeTrailingBackslash(const QString &path)
{
    // The separator added is "/", whatever the name says. An empty path stays empty, because a
    // slash added to it would name the root folder.
    return path.isEmpty() || path.endsWith(u'/') ? path : path + u'/';
}

QString LongPath(const QString &path)
{
    return path;
}

QString UniversalName(const QString &path)
{
    return path;
}

QString EnsureLeadingSlash(const QString &text)
{
    return text.isEmpty() || text.startsWith(u'/') ? text : u'/' + text;
}

QString EnsureTrailingSlash(const QString &text)
{
    return text.isEmpty() || text.endsWith(u'/') ? text : text + u'/';
}

QString ProgramFolder()
{
    return ProgramFolderPath();
}

QString TemporaryFolder()
{
    return IncludeTrailingBackslash(QDir::tempPath());
}

QString SafeFileName(const QString &text)
{
    QString s = text;
    // Each character is replaced by exactly one other, so the length stays the same: "a:b/c?"
    // becomes "a;b-c-". Slashes are replaced too, so this takes a single name and not a path.
    for (QChar &c : s) {
        switch (c.unicode()) {
        case ':': c = u';'; break;
        case '/':
        case '\\':
        case '*':
        case '?':
        case '>':
        case '<':
        case '|': c = u'-'; break;
        default: break;
        }
    }
    return s;
}

QString SpacesToUnderscores(const QString &text)
{
    QString s = text;
    return s.replace(u' ', u'_');
}

QString SpacesToPercent20(const QString &text)
{
    QString s = text;
    return s.replace(u" "_qs, u"%20"_qs);
}

bool IsValidDateTimeFormat(const QString &format)
{
    if (format.isEmpty())
        return false;
    // The slash in "am/pm" and "a/p" is part of the format sign and not a character of the output,
    // so it is hidden before the check: "hh-nn am/pm" passes while "dd/mm" is refused.
    QString s = format;
    s.replace(u"am/pm"_qs, u"am-pm"_qs, Qt::CaseInsensitive);
    s.replace(u"a/p"_qs, u"a-p"_qs, Qt::CaseInsensitive);
    for (const QChar c : s) {
        if (QStringView(u"/\\*?|:\"<>").contains(c))
            return false;
    }
    return true;
}

// ---- passphrases -------------------------------------------------------------------------------

int PassphraseQuality(const QString &text)
{
    // Counting code points makes a character outside the basic plane count once, not as two
    // halves.
    const QList<uint> chars = text.toUcs4();
    int score = int(chars.size());
    bool space = false, letter = false, digit = false, other = false, upper = false, lower = false;
    for (const uint c : chars) {
        const bool isLetter = QChar::isLetter(c);
        const bool isDigit = QChar::isDigit(c);
        space = space || c == ' ';
        letter = letter || isLetter;
        digit = digit || isDigit;
        upper = upper || QChar::isUpper(c);
        lower = lower || QChar::isLower(c);
        // A space counts here as well and earns its own bonus below. "Ab1 x" scores 5 for its
        // length, 5 for the space as a sign, 10 for having a space, 10 for letters with digits, 10
        // for mixed case and 15 for all three kinds: 55.
        if (!isLetter && !isDigit) {
            other = true;
            score += 5;
        }
        // The score can only grow, so the rest of a long text need not be looked at.
        if (score > 100)
            return 100;
    }
    if (space)
        score += 10;
    if (letter && digit)
        score += 10;
    if (upper && lower)
        score += 10;
    if (letter && digit && other)
        score += 15;
    return std::min(score, 100);
}

// ---- location items ----------------------------------------------------------------------------

QString MakeLocationItem(int kind, const QString &text)
{
    // Comma text keeps a text that itself contains commas in one piece, so ParseLocationItem gets
    // back the same two strings.
    return ToCommaText({QString::number(kind), text});
}

void ParseLocationItem(const QString &item, int &kind, QString &text)
{
    const QStringList parts = FromCommaText(item);
    // Anything but two strings gives kind 1 and an empty text. When just the number is unreadable,
    // the kind is also 1 but the text is kept.
    if (parts.size() != 2) {
        kind = 1;
        text.clear();
        return;
    }
    kind = TextToIntDef(parts.at(0), 1);
    text = parts.at(1);
}

// ---- masks -------------------------------------------------------------------------------------

namespace {

// A wildcard pattern: "?" one character, "*" any run, "\*" and "\?" themselves.
class TWildcard
{
public:
    explicit TWildcard(QStringView pattern)
    {
        // A backslash is an escape only right before "*" or "?"; anywhere else it stands for
        // itself. The pattern "a\*b*" thus becomes the literals "a", "*" and "b" followed by one
        // star.
        for (qsizetype i = 0; i < pattern.size(); ++i) {
            const QChar c = pattern.at(i);
            if (c == u'\\' && i + 1 < pattern.size() && (pattern.at(i + 1) == u'*' || pattern.at(i + 1) == u'?'))
                m_tokens.push_back({Literal, pattern.at(++i)});
            else if (c == u'*')
                m_tokens.push_back({Star, c});
            else if (c == u'?')
                m_tokens.push_back({One, c});
            else
                m_tokens.push_back({Literal, c});
        }
    }

    // text: UTF-16, or ASCII bytes.
    template <class View>
    bool matches(View text) const
    {
        const qsizetype m = qsizetype(m_tokens.size());
        const qsizetype size = qsizetype(text.size());
        qsizetype p = 0, t = 0, starP = -1, starT = 0;
        // Compares without recursion and remembers only the latest star. For "*AB" against "AAB",
        // the star first takes nothing, "A" fits and "B" fails on the second "A"; the star then
        // takes one character and "AB" fits the rest. Going back to an earlier star is never
        // needed, since the latest one can take up whatever that would shift. Case counts here, so
        // callers pass both sides in upper case.
        while (t < size) {
            if (p < m && (m_tokens[p].kind == One || (m_tokens[p].kind == Literal && m_tokens[p].ch.unicode() == unit(text, t)))) {
                ++p;
                ++t;
            } else if (p < m && m_tokens[p].kind == Star) {
                starP = p++;
                starT = t;
            } else if (starP >= 0) {
                p = starP + 1;
                t = ++starT;
            } else {
                return false;
            }
        }
        // The text is used up; stars left over match an empty run, while any other token left over
        // means no match.
        while (p < m && m_tokens[p].kind == Star)
            ++p;
        return p == m;
    }

private:
    static char16_t unit(QStringView text, qsizetype i) { return text.at(i).unicode(); }
    static char16_t unit(std::string_view text, qsizetype i) { return char16_t(uchar(text[size_t(i)])); }

    enum Kind { Literal, One, Star };
    struct Token
    {
        Kind kind;
        QChar ch;
    };
    std::vector<Token> m_tokens;
};

qsizetype folderEnd(QStringView upper)
{
    // The result is the index just after the last separator, or 0 when there is none: "/A/B.TXT"
    // gives 3. A backslash does not count as a separator.
    return std::max(upper.lastIndexOf(u'/'), upper.lastIndexOf(u':')) + 1;
}

// In folder parts matched with wildcards, separators stand for themselves only.
QString mapSeparators(QStringView folder)
{
    QString s = folder.toString();
    // Mask and path both go through this mapping, so equal separators still meet. It also keeps
    // TWildcard from reading a backslash before a star in the folder part as an escape.
    for (QChar &c : s) {
        if (c == u'\\')
            c = QChar(0x00AF);
        else if (c == u':')
            c = QChar(0x00B0);
        else if (c == u'/')
            c = QChar(0x00B1);
    }
    return s;
}

// One mask, split and upper-cased once.
class TMask
{
public:
    explicit TMask(const QString &mask)
    {
        const QString upper = mask.toUpper();
        const qsizetype split = folderEnd(upper);
        m_folder = upper.left(split);
        QString name = upper.mid(split);
        // Without this, "*.*" would demand a dot and miss names such as "README".
        if (name == u"*.*")
            name = u"*"_qs;
        m_nameIsStar = name == u"*";
        m_name = TWildcard(name);
        // A star alone makes the folder part a pattern; a "?" in a folder part without a star is
        // compared as a plain character.
        m_folderHasStar = m_folder.contains(u'*');
        if (m_folderHasStar)
            m_folderPattern = TWildcard(mapSeparators(m_folder));
    }

    bool matches(QStringView upperPath) const
    {
        const qsizetype split = folderEnd(upperPath);
        return m_name.matches(upperPath.mid(split)) && folderMatches(upperPath.left(split));
    }

    // The two halves of matches(): the folder part (up to and with its last separator) and the
    // name after it, both upper-cased.
    bool folderMatches(QStringView upperFolder) const
    {
        // A mask without a folder part applies in every folder.
        if (m_folder.isEmpty())
            return true;
        if (!m_folderHasStar)
            return m_nameIsStar ? upperFolder.startsWith(m_folder) : upperFolder == m_folder;
        // The pattern has to fit the entire folder part, and a star in it may run across several
        // folder levels.
        return m_folderPattern.matches(QStringView(mapSeparators(upperFolder)));
    }
    template <class View>
    bool nameMatches(View upperName) const
    {
        return m_name.matches(upperName);
    }

private:
    QString m_folder;
    TWildcard m_name {QStringView()};
    TWildcard m_folderPattern {QStringView()};
    bool m_nameIsStar = false;
    bool m_folderHasStar = false;
};

class TMaskSet
{
public:
    TMaskSet(const QString &includes, const QString &excludes)
    {
        for (const QString &m : FromCommaText(includes))
            m_includes.emplace_back(m);
        for (const QString &m : FromCommaText(excludes))
            m_excludes.emplace_back(m);
    }
    bool passesAll() const { return m_includes.empty() && m_excludes.empty(); }
    bool passes(const QString &path) const
    {
        const QString upper = path.toUpper();
        // No include masks means that everything is included. The exclude masks are tried last, so
        // a path that fits both kinds is refused.
        if (!m_includes.empty()
            && std::none_of(m_includes.begin(), m_includes.end(), [&](const TMask &m) { return m.matches(upper); }))
            return false;
        return std::none_of(m_excludes.begin(), m_excludes.end(), [&](const TMask &m) { return m.matches(upper); });
    }

    // Which masks' folder parts hold for one folder ("/" ended, upper-cased).
    void matchFolders(QStringView upperFolder, std::vector<char> &includes, std::vector<char> &excludes) const
    {
        // The results stand at the same indexes as the masks. passesName reads them by index, so
        // they must come from this set and from the folder that holds the file.
        includes.resize(m_includes.size());
        excludes.resize(m_excludes.size());
        for (size_t i = 0; i < m_includes.size(); ++i)
            includes[i] = m_includes[i].folderMatches(upperFolder);
        for (size_t i = 0; i < m_excludes.size(); ++i)
            excludes[i] = m_excludes[i].folderMatches(upperFolder);
    }
    // passes() for a file of that folder whose name is upper-cased ASCII without ":".
    bool passesName(std::string_view upperName, const std::vector<char> &includes, const std::vector<char> &excludes) const
    {
        if (!m_includes.empty()) {
            bool any = false;
            for (size_t i = 0; i < m_includes.size() && !any; ++i)
                any = includes[i] && m_includes[i].nameMatches(upperName);
            if (!any)
                return false;
        }
        for (size_t i = 0; i < m_excludes.size(); ++i) {
            if (excludes[i] && m_excludes[i].nameMatches(upperName))
                return false;
        }
        return true;
    }

private:
    std::vector<TMask> m_includes;
    std::vector<TMask> m_excludes;
};

QString joinPath(const QString &folder, const QString &name)
{
    return folder + u'/' + name;
}

// The folder without trailing separators ("/" itself becomes empty), ready for joinPath.
QString folderBase(const QString &folder)
{
    QString s = folder;
    // Strips repeated slashes as well, so "/data//" becomes "/data" and joinPath puts exactly one
    // slash back.
    while (s.endsWith(u'/'))
        s.chop(1);
    return s;
}

// Applies the masks to the files of a walk. The text work is done once per folder; a file name
// of plain ASCII without ":" is matched on its bytes, any other goes through the full path.
class TMaskFilter final : public TTreeFilter
{
public:
    TMaskFilter(const TMaskSet &masks, const QString &root) : m_masks(masks), m_root(folderBase(root)) {}

    void EnterFolder(std::string_view relative) override
    {
        // The relative part is joined without a separator, so "/sub" below "/data" gives
        // "/data/sub/". Passes relies on the folder and the mask results set here, so this has to
        // run before the files of a folder are judged.
        m_folder = m_root + QFile::decodeName(QByteArray(relative.data(), qsizetype(relative.size()))) + u'/';
        m_masks.matchFolders(QStringView(m_folder.toUpper()), m_includes, m_excludes);
    }

    bool Passes(std::string_view name) override
    {
        m_upper.resize(name.size());
        for (size_t i = 0; i < name.size(); ++i) {
            const char c = name[i];
            // folderEnd also splits at ":", so "A:B.TXT" in "/D/" has the folder part "/D/A:", for
            // which the stored folder results do not hold. Bytes from 0x80 up must first be
            // decoded before they can be upper-cased.
            if (uchar(c) >= 0x80 || c == ':')
                return m_masks.passes(m_folder + QFile::decodeName(QByteArray(name.data(), qsizetype(name.size()))));
            m_upper[i] = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
        }
        return m_masks.passesName(std::string_view(m_upper), m_includes, m_excludes);
    }

private:
    // Held by reference, so the mask set must outlive the filter; in SizeOfPath both are locals
    // and the set is made first.
    const TMaskSet &m_masks;
    QString m_root;
    QString m_folder; // "/" ended
    std::vector<char> m_includes;
    std::vector<char> m_excludes;
    std::string m_upper;
};

} // namespace

bool MatchesMask(const QString &path, const QString &mask)
{
    return TMask(mask).matches(path.toUpper());
}

bool PassesMasks(const QString &path, const QString &includes, const QString &excludes)
{
    return TMaskSet(includes, excludes).passes(path);
}

TPathSize SizeOfPath(const QString &path, const QString &includes, const QString &excludes, bool includeSubdirectories,
                     const std::atomic_bool *cancel)
{
    const TMaskSet masks(includes, excludes);
    qint64 size = 0;
    // A path that is a file itself is judged by the masks and counts as one file. Anything that is
    // neither file nor folder gives zero files and zero bytes.
    switch (KindOf(path, &size)) {
    case PathKind::File:
        if (masks.passes(path))
            return {1, size};
        return {};
    case PathKind::Folder: break;
    default: return {};
    }
    // Stays empty when there are no masks, and the walk then gets a null filter and is spared the
    // work on names.
    std::optional<TMaskFilter> filter;
    if (!masks.passesAll())
        filter.emplace(masks, path);
    const TTreeSum sum = SumFolderTree(path, includeSubdirectories, filter ? &*filter : nullptr, cancel);
    return {sum.count, sum.bytes};
}

// ---- system queries ----------------------------------------------------------------------------

bool IsNT()
{
    return true;
}

bool UseGlobalNames()
{
    return true;
}

bool IsNT6()
{
    return true;
}

bool IsAdministrator()
{
    // The qualified name selects the platform's function; without it the call would also find this
    // function.
    return vw::platform::IsAdministrator();
}

QString ComputerName()
{
    return HostName().left(15);
}

QString UserName()
{
    return LoginName().left(255);
}

QString FileVersion(const QString &file)
{
    if (!file.isEmpty()) {
        // Only the running program's version is known, so any other file gives an empty text and
        // an empty name stands for the program itself. Canonical paths make a link to the
        // executable count as the same file. The test for an empty path comes first, because a
        // missing file also has an empty canonical path and the two would compare equal.
        const QString own = QFileInfo(ExecutablePath()).canonicalFilePath();
        if (own.isEmpty() || QFileInfo(file).canonicalFilePath() != own)
            return {};
    }
    return QStringLiteral(VW_VERSION_TEXT);
}

void DisableGhosting()
{
}

// ---- run-at-logon entries ----------------------------------------------------------------------

namespace {

// Characters that split or change a command line of an autostart entry.
bool needsQuotes(const QString &program)
{
    for (const QChar c : program) {
        if (c.unicode() <= 0x20 || QStringView(u"\"'\\><~|&;$*?#()`").contains(c))
            return true;
    }
    return false;
}

QString quoteProgram(const QString &program)
{
    if (!needsQuotes(program))
        return program;
    QString s;
    for (const QChar c : program) {
        // These four characters keep a special meaning inside double quotes, so each gets a
        // backslash: /opt/my $app becomes "/opt/my \$app".
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            s += u'\\';
        s += c;
    }
    return u'"' + s + u'"';
}

} // namespace

bool SetRunEntry(bool allUsers, const QString &valueName, const QString &program, const QString &parameters)
{
    TKesRegistryW reg;
    reg.RootKey = allUsers ? TRegistryRoot::LocalMachine : TRegistryRoot::CurrentUser;
    reg.Access = TRegistryAccess::Full;
    if (!reg.OpenKey(QString::fromUtf16(RunKeyPath), true))
        return false;
    // Just the program is quoted. The parameters are appended as they are, so the caller must
    // quote any that contain spaces.
    QString data = quoteProgram(program);
    if (!parameters.isEmpty())
        data += u' ' + parameters;
    return reg.WriteString(valueName, data);
}

bool DeleteRunEntry(bool allUsers, const QString &valueName)
{
    TKesRegistryW reg;
    reg.RootKey = allUsers ? TRegistryRoot::LocalMachine : TRegistryRoot::CurrentUser;
    reg.Access = TRegistryAccess::Full;
    return reg.OpenKey(QString::fromUtf16(RunKeyPath), false) && reg.DeleteValue(valueName);
}

int RunEntryState(const QString &valueName)
{
    // Bit 1 stands for the current user's entry and bit 2 for the one for all users, so 3 means
    // both. A root whose key cannot be opened or listed counts as having no entry.
    int state = 0;
    for (const auto &[root, bit] : {std::pair{TRegistryRoot::CurrentUser, 1}, std::pair{TRegistryRoot::LocalMachine, 2}}) {
        TKesRegistryW reg;
        reg.RootKey = root;
        reg.Access = TRegistryAccess::Read;
        QStringList names;
        if (!reg.OpenKey(QString::fromUtf16(RunKeyPath), false) || !reg.GetValueNames(names))
            continue;
        if (names.contains(valueName, Qt::CaseInsensitive))
            state |= bit;
    }
    return state;
}

// ---- files -------------------------------------------------------------------------------------

bool CreateEmptyFile(const QString &path)
{
    // The new file is not zero bytes long: it holds the UTF-16 little-endian byte order mark. The
    // length is given explicitly as 2.
    return !path.isEmpty() && WriteFileAtomic(path, QByteArray("\xFF\xFE", 2));
}

bool FileExists(const QString &path)
{
    const PathKind kind = KindOf(path);
    // A path of kind Other counts as existing here, although FileSizeOf gives 0 for it.
    return kind == PathKind::File || kind == PathKind::Other;
}

bool DirectoryExists(const QString &path)
{
    return KindOf(path) == PathKind::Folder;
}

bool SetArchiveAttribute(const QString &path, bool on)
{
    return SetArchiveFlag(path, on);
}

bool ArchiveAttribute(const QString &path)
{
    return ArchiveFlag(path);
}

bool SetReadOnlyAttribute(const QString &path, bool on)
{
    return SetReadOnly(path, on);
}

bool DeleteFileForced(const QString &path)
{
    // A file's own permission bits never stop its deletion here (the folder's do), so it is not
    // touched: the path may be a link to a file elsewhere.
    return RemoveFile(path);
}

// ---- the tools object --------------------------------------------------------------------------

TKesTools::TKesTools()
    : FormatSettings(QLocale::system())
{
}

QString TKesTools::ExpandTemplates(const QString &text, const QString &taskName) const
{
    if (!text.contains(u'%'))
        return text;
    // Uses this object's FormatSettings, which the constructor fills from the system locale,
    // whereas the free function asks for the system locale on each call.
    return expand(text, taskName, ComputerName(), [] { return QDateTime::currentDateTime(); }, FormatSettings);
}

QString TKesTools::MakeLocationItem(int kind, const QString &text) const
{
    return ::MakeLocationItem(kind, text);
}

void TKesTools::ParseLocationItem(const QString &item, int &kind, QString &text) const
{
    ::ParseLocationItem(item, kind, text);
}

TTopWindow TKesTools::FindWindowByParts(const QString &titlePart, const QString &classPart) const
{
    return FindTopWindow(titlePart, classPart);
}

bool TKesTools::PostCloseMessage(const TTopWindow &window) const
{
    return PostCloseRequest(window);
}

namespace {

// Waits up to three seconds for the window to go; true when it went.
bool waitUntilGone(const QString &title, const QString &className)
{
    QElapsedTimer timer;
    timer.start();
    // Looks before it checks the time, so a window that is already gone is noticed without any
    // wait, and there is at least one look. Polling every 100 ms can stretch the wait slightly
    // past three seconds.
    for (;;) {
        if (FindTopWindow(title, className).isNull())
            return true;
        if (timer.elapsed() >= 3000)
            return false;
        QThread::msleep(100);
    }
}

} // namespace

// Closes a window in growing steps: a close request, then with force a quit request and the end of
// the owning process. Returns 1 when no window matched at the start, 0 when it is gone and 2 when
// one is still found. With force the two waits together can take about six seconds.
int TKesTools::CloseProgram(const QString &name, bool force) const
{
    static const QString classPrefix = QStringLiteral("class:");
    QString title = name;
    QString className;
    // A name such as "class:Foo" searches by window class with an empty title; any other name is
    // taken as the title. The prefix is recognised in any case.
    if (name.startsWith(classPrefix, Qt::CaseInsensitive)) {
        className = name.mid(classPrefix.size());
        title.clear();
    }
    TTopWindow window = FindTopWindow(title, className);
    if (window.isNull())
        return 1;
    PostCloseRequest(window);
    if (waitUntilGone(title, className))
        return 0;
    if (!force)
        return 2;
    // The window is searched for again before each stronger step, as it may have closed since the
    // last look. The search goes by title or class, so another window that matches counts as the
    // program still being open.
    window = FindTopWindow(title, className);
    if (window.isNull())
        return 0;
    PostQuitRequest(window);
    window = FindTopWindow(title, className);
    if (window.isNull())
        return 0;
    TerminateWindowOwner(window);
    return waitUntilGone(title, className) ? 0 : 2;
}

int TKesTools::OpenWithShell(const QString &file, const QString &parameters) const
{
    return ShellOpen(file, parameters);
}

// splitCommand separates at spaces and keeps double-quoted parts together, so -a "b c" is passed
// as two arguments.
int TKesTools::RunAndWait(const QString &program, const QString &parameters, bool hidden, int *exitCode) const
{
    // Programs get no console window here, so "hidden" changes nothing.
    return SpawnAndWait(program, QProcess::splitCommand(parameters), exitCode);
}

int TKesTools::ShutdownComputer(bool restart, bool force) const
{
    return RequestShutdown(restart, force);
}

QString TKesTools::SystemErrorText(int code) const
{
    return ErrorText(code);
}

bool TKesTools::DeleteDirectoryTree(const QString &folder)
{
    // An empty name must stop here: folderBase would leave it empty, and the next step would take
    // it for the root folder.
    if (folder.isEmpty())
        return false;
    // The trailing slashes must go before the link test, because a path that ends in a slash names
    // the link's target and not the link. For the root, base is empty, so joinPath gives "/name"
    // with one slash.
    const QString base = folderBase(folder);
    const QString self = base.isEmpty() ? u"/"_qs : base;
    // A link to a folder is never followed: its target is not ours to empty.
    if (IsLink(self))
        return false;
    // Entries can only be removed from a folder that may be written.
    if (IsReadOnly(self))
        SetReadOnly(self, false);
    QList<TFolderEntry> entries;
    // The entries are collected before the first one is deleted, so the deletions do not disturb
    // the listing. If the listing fails, removing the folder itself is still tried.
    if (ListFolder(self, entries, false)) {
        for (const TFolderEntry &e : entries) {
            const QString full = joinPath(base, e.name);
            // Real folders are emptied by recursion. A link to a folder goes the way of the files,
            // so the link itself is removed, and OnFileNotify hears of it before that; folders are
            // not announced.
            if (e.isDir && !e.isLink) {
                DeleteDirectoryTree(full);
            } else {
                if (OnFileNotify)
                    OnFileNotify(full);
                DeleteFileForced(full);
            }
            // Asked after every entry. A true answer ends the loop of this level alone, and the
            // levels above ask again for themselves, so the callback must keep answering true
            // until the outermost call returns.
            if (OnAbortQuery && OnAbortQuery())
                break;
        }
    }
    // The result is that of this last step alone; failures on single entries are not reported
    // separately.
    return RemoveFolder(self);
}
