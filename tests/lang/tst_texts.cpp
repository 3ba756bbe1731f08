// The English language files and the texts the program looks up in them.
//
// The source scan finds text lookups written in these forms (and only these):
//   InterfaceText(123)                 Message(123)
//   InterfaceText(u"B_OK"_qs)          Message(u"S_YES"_qs)      (also u"..."_s, QStringLiteral("..."))
//   FormatInterfaceText(tr, 75, a)     FormatMessage(tr, 137, a, b, c)
// Every identifier found must have a non-empty English text, and every FormatMessage or
// FormatInterfaceText call must pass as many arguments as the table of formatted texts names.
// A lookup through a variable (Message(id)) is not seen here; the identifier lists in
// tests/data/lang cover the texts of every window.

#include "model/FormattedTexts.h"
#include "model/TextFile.h"
#include "model/TextFormat.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <cstring>

namespace {

QString LanguageFile(const QString &ext)
{
    return QStringLiteral(VW_BIN_DIR "/Languages/english.") + ext;
}

// The UTF-8 text that the installed file is compared with, for example english.kui.txt for
// english.kui.
QString SourceFile(const QString &ext)
{
    return QStringLiteral(VW_SOURCE_DIR "/languages/english.") + ext + u".txt"_qs;
}

// The program's lookup: the first line whose part before the first "=" equals the
// identifier without regard to case; the text after that "=".
QString Lookup(const QStringList &lines, const QString &id)
{
    for (const QString &line : lines) {
        // Only the first "=" separates, so a line "75=a=b" has the identifier "75" and the text
        // "a=b".
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0 && QStringView(line).left(eq).compare(id, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    // An unknown identifier and an identifier with an empty text both give an empty string, which
    // is why callers test with isEmpty and report the two alike.
    return {};
}

// A file that can't be read ends the whole test program through qFatal, so callers need no error
// check. The file is read again on each call.
QStringList ReadLanguage(TextSet set)
{
    QStringList lines;
    QString error;
    const QString path = LanguageFile(set == TextSet::Interface ? u"kui"_qs : u"kms"_qs);
    if (!ReadTextFile(path, lines, &error))
        qFatal("%s: %s", qPrintable(path), qPrintable(error));
    return lines;
}

QStringList ReadIdentifierList(const QString &name)
{
    QFile f(QStringLiteral(VW_TEST_DATA_DIR "/lang/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(f.fileName()));
    QStringList ids;
    for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        // A "#" starts a comment anywhere in the line, so "12 # title" gives "12". Trimming also
        // removes a carriage return, and lines left empty are dropped.
        const QString id = line.section(QLatin1Char('#'), 0, 0).trimmed();
        if (!id.isEmpty())
            ids << id;
    }
    return ids;
}

// Collects the results of ScanSource over many files. Identifiers are sets, so a text used in ten
// places is checked once; formatted calls are kept singly because each has its own argument count.
struct Lookups
{
    QSet<QString> interfaceIds;
    QSet<QString> messageIds;
    struct Call
    {
        TextSet set;
        int id;
        // Counts the values to fill in, without the translator and the identifier that lead the
        // call.
        int argCount;
        QString where;
    };
    QList<Call> formatCalls;
    QStringList problems;
};

// The top-level arguments of the call whose "(" is at text[open]; empty when unbalanced.
QStringList CallArguments(const QString &text, qsizetype open)
{
    // Walks the text once with a bracket depth that is 1 directly inside the call. For "(tr, 137,
    // f(a, b))" the result is "tr", "137" and "f(a, b)", because the inner comma is at depth 2.
    QStringList args;
    QString current;
    int depth = 0;
    for (qsizetype i = open; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // String and character literals are copied whole, so commas and brackets inside them
        // neither split arguments nor change the depth. A backslash skips the next character,
        // which keeps an escaped quote from ending the literal.
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype start = i;
            for (++i; i < text.size() && text.at(i) != c; ++i) {
                if (text.at(i) == QLatin1Char('\\'))
                    ++i;
            }
            current += QStringView(text).mid(start, i - start + 1);
            continue;
        }
        if (c == QLatin1Char('(') || c == QLatin1Char('{') || c == QLatin1Char('[')) {
            // Only the call's own opening bracket is dropped; nested ones go on to be added to the
            // current argument. The three bracket types share one counter.
            if (depth++ == 0)
                continue;
        } else if (c == QLatin1Char(')') || c == QLatin1Char('}') || c == QLatin1Char(']')) {
            if (--depth == 0) {
                // An empty call "()" gives no arguments at all, but after a comma even an empty
                // last argument is kept, so that it is counted.
                if (!current.trimmed().isEmpty() || !args.isEmpty())
                    args << current.trimmed();
                return args;
            }
        } else if (c == QLatin1Char(',') && depth == 1) {
            args << current.trimmed();
            current.clear();
            continue;
        }
        current += c;
    }
    return {};
}

void ScanSource(const QString &text, const QString &file, Lookups &out)
{
    // The word boundary keeps out longer names such as ShellErrorMessage, m_Message and
    // FormatMessage, where a letter or underscore stands before "Message". The closing bracket is
    // required, so only a lone literal number matches.
    static const QRegularExpression numbered(u"\\b(InterfaceText|Message)\\s*\\(\\s*(\\d+)\\s*\\)"_qs);
    // Each of the three literal forms has its own capture group, numbered 2 to 4.
    static const QRegularExpression symbolic(
        u"\\b(InterfaceText|Message)\\s*\\(\\s*(?:u\"([^\"]+)\"_qs|u\"([^\"]+)\"_s|QStringLiteral\\(\"([^\"]+)\"\\))\\s*\\)"_qs);
    static const QRegularExpression formatted(u"\\bFormat(InterfaceText|Message)\\s*\\("_qs);

    auto add = [&](const QString &kind, const QString &id) {
        (kind == u"Message"_qs ? out.messageIds : out.interfaceIds).insert(id);
    };
    for (auto it = numbered.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        // Going through a number gives one spelling per identifier: "016" and "16" both become
        // "16", the form the language file is searched for.
        add(m.captured(1), QString::number(m.captured(2).toInt()));
    }
    for (auto it = symbolic.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        // Just one of the three groups takes part in a match and the others are empty, so joining
        // them gives the identifier whichever form was used.
        add(m.captured(1), m.captured(2) + m.captured(3) + m.captured(4));
    }
    for (auto it = formatted.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        // The line number is the count of line breaks before the match plus one, since lines count
        // from 1.
        const QString where = file + QLatin1Char(':') + QString::number(text.left(m.capturedStart()).count(QLatin1Char('\n')) + 1);
        // The pattern ends with the opening bracket, so that bracket is the last matched
        // character, and CallArguments has to start on it.
        const QStringList args = CallArguments(text, m.capturedEnd() - 1);
        bool isNumber = false;
        // Argument 0 is the translator and argument 1 the identifier. With fewer than two
        // arguments, or an unbalanced call, isNumber stays false and the call is handled as one
        // without a literal number.
        const int id = args.size() >= 2 ? args.at(1).toInt(&isNumber) : 0;
        if (!isNumber) {
            // The helpers' own declarations are the only calls without a literal number.
            if (!file.endsWith(u"model/TextFormat.h"_qs))
                out.problems << where + u": the identifier of a formatted text must be a literal number"_qs;
            continue;
        }
        const TextSet set = m.captured(1) == u"Message"_qs ? TextSet::Message : TextSet::Interface;
        // The captured name lacks the "Format" prefix, so formatted lookups join the same sets as
        // plain ones and are checked for a text as well.
        add(m.captured(1), QString::number(id));
        out.formatCalls << Lookups::Call{set, id, int(args.size() - 2), where};
    }
}

Lookups ScanTree()
{
    Lookups out;
    for (const char *dir : {"src", "engine"}) {
        const QString root = QStringLiteral(VW_SOURCE_DIR "/") + QLatin1String(dir);
        QDirIterator it(root, {u"*.h"_qs, u"*.cpp"_qs}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            // The extra 1 removes the slash after the source folder, so places read like
            // "src/x.cpp:7" and don't depend on where the tree is.
            if (f.open(QIODevice::ReadOnly))
                ScanSource(QString::fromUtf8(f.readAll()), f.fileName().mid(int(std::strlen(VW_SOURCE_DIR)) + 1), out);
        }
    }
    return out;
}

QString Describe(TextSet set, const QString &id)
{
    return (set == TextSet::Message ? u"message "_qs : u"interface text "_qs) + id;
}

// Has just the two methods that the format helpers call, so their test doesn't depend on the
// language files. Its patterns must take as many arguments as the table names for 75 and 137: one
// and three.
struct FakeTranslator
{
    QString InterfaceText(int id) const { return id == 75 ? u"&About %s..."_qs : QString(); }
    QString Message(int id) const { return id == 137 ? u"%s - files: %d, total size: %s"_qs : u"plain"_qs; }
};

} // namespace

// Makes TextSet known to Qt's meta-type system, which addColumn and QFETCH use for the type of a
// column. The macro has to stand at global scope.
Q_DECLARE_METATYPE(TextSet)

class TestTexts : public QObject
{
    Q_OBJECT
private slots:
    void filesAreProgramTextFiles_data();
    void filesAreProgramTextFiles();
    void everyWindowIdentifierHasText_data();
    void everyWindowIdentifierHasText();
    void placeholdersMatchTable();
    void sourceLookupsHaveTexts();
    void scannerFindsEveryForm();
    void formatText_data();
    void formatText();
    void placeholderKinds_data();
    void placeholderKinds();
    void formatHelpersCheckTheTable();
};

void TestTexts::filesAreProgramTextFiles_data()
{
    QTest::addColumn<QString>("ext");
    QTest::newRow("interface texts") << u"kui"_qs;
    QTest::newRow("messages") << u"kms"_qs;
}

// The installed files are UTF-16 LE with mark and CR LF, hold exactly the source's
// "identifier=text" lines, and name no identifier twice.
void TestTexts::filesAreProgramTextFiles()
{
    QFETCH(QString, ext);
    QFile file(LanguageFile(ext));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("\xFF\xFE"));
    // The length 4 must be given: the literal contains zero bytes, and without it the array would
    // end after "\r".
    QVERIFY(bytes.endsWith(QByteArray("\r\0\n\0", 4)));
    const QStringList lines = DecodeTextLines(bytes);
    // Encoding the decoded lines again must give the same bytes, which shows that decoding dropped
    // or changed nothing, line ends included.
    QCOMPARE(EncodeTextLines(lines), bytes);

    QFile src(SourceFile(ext));
    QVERIFY(src.open(QIODevice::ReadOnly));
    QStringList expected;
    for (const QString &line : QString::fromUtf8(src.readAll()).split(QLatin1Char('\n'))) {
        // Here "#" marks a comment only at the start of a line; later in the line it belongs to
        // the text.
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            expected << line;
    }
    QCOMPARE(lines, expected);

    QSet<QString> ids;
    for (const QString &line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Refuses a line without "=", one with an empty identifier ("=text") and one with an empty
        // text ("75=").
        QVERIFY2(eq > 0 && eq + 1 < line.size(), qPrintable(line));
        // Compared in upper case because the lookup ignores case: after "B_OK", a line "b_ok"
        // could never be reached.
        const QString id = line.left(eq).toUpper();
        QVERIFY2(!ids.contains(id), qPrintable(id));
        ids.insert(id);
    }
}

void TestTexts::everyWindowIdentifierHasText_data()
{
    QTest::addColumn<TextSet>("set");
    QTest::addColumn<QString>("list");
    QTest::newRow("interface texts") << TextSet::Interface << u"interface-texts.txt"_qs;
    QTest::newRow("messages") << TextSet::Message << u"messages.txt"_qs;
}

void TestTexts::everyWindowIdentifierHasText()
{
    QFETCH(TextSet, set);
    QFETCH(QString, list);
    const QStringList lines = ReadLanguage(set);
    const QStringList ids = ReadIdentifierList(list);
    // Guards against an empty or cut-off list, with which the loop below would have little or
    // nothing to check and still pass.
    QVERIFY(ids.size() > 250);
    QStringList missing;
    for (const QString &id : ids) {
        if (Lookup(lines, id).isEmpty())
            missing << id;
    }
    QVERIFY2(missing.isEmpty(), qPrintable(u"no English text for: "_qs + missing.join(u", "_qs)));
}

// Every formatted text has exactly the table's placeholders; every other text has none.
void TestTexts::placeholdersMatchTable()
{
    // The key holds the set as well as the number, because the same number may stand for one text
    // in the interface file and another in the message file.
    QSet<QPair<int, int>> listed;
    for (const FormattedTextEntry &e : FormattedTexts) {
        QVERIFY2(!listed.contains({int(e.set), e.id}), qPrintable(Describe(e.set, QString::number(e.id))));
        listed.insert({int(e.set), e.id});
        QVERIFY(std::strlen(e.kinds) > 0);
        // One letter stands for one argument, so the length of this string is the argument count
        // that sourceLookupsHaveTexts compares calls with.
        QVERIFY(QString::fromLatin1(e.kinds).contains(QRegularExpression(u"^[sduf]+$"_qs)));
    }

    QStringList problems;
    for (TextSet set : {TextSet::Interface, TextSet::Message}) {
        for (const QString &line : ReadLanguage(set)) {
            const QString id = line.section(QLatin1Char('='), 0, 0);
            // Takes everything after the first "=", further "=" signs included, just as Lookup
            // does.
            const QString text = line.section(QLatin1Char('='), 1);
            bool isNumber = false;
            const int n = id.toInt(&isNumber);
            // The table is keyed by number, so a text with a symbolic identifier such as B_OK has
            // no entry. The wanted kinds are then empty and a placeholder in it is reported.
            const FormattedTextEntry *entry = isNumber ? FindFormattedText(set, n) : nullptr;
            bool valid = false;
            const QString kinds = PlaceholderKinds(text, &valid);
            const QString want = entry ? QString::fromLatin1(entry->kinds) : QString();
            if (!valid || kinds != want)
                problems << Describe(set, id) + u": placeholders \""_qs + kinds + u"\", table \""_qs + want + u"\": "_qs + text;
        }
    }
    // The loop above starts from the lines of the files and can't notice a table entry that has no
    // line, so the table is walked here too.
    for (const FormattedTextEntry &e : FormattedTexts) {
        if (Lookup(ReadLanguage(e.set), QString::number(e.id)).isEmpty())
            problems << Describe(e.set, QString::number(e.id)) + u": listed as formatted but has no text"_qs;
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

void TestTexts::sourceLookupsHaveTexts()
{
    const Lookups found = ScanTree();
    // Starts with what the scanner itself could not accept, so that calls without a literal
    // identifier fail this test too.
    QStringList problems = found.problems;
    const QStringList ui = ReadLanguage(TextSet::Interface);
    const QStringList ms = ReadLanguage(TextSet::Message);
    for (const QString &id : found.interfaceIds) {
        if (Lookup(ui, id).isEmpty())
            problems << Describe(TextSet::Interface, id) + u" is looked up but has no English text"_qs;
    }
    for (const QString &id : found.messageIds) {
        if (Lookup(ms, id).isEmpty())
            problems << Describe(TextSet::Message, id) + u" is looked up but has no English text"_qs;
    }
    for (const Lookups::Call &call : found.formatCalls) {
        const FormattedTextEntry *e = FindFormattedText(call.set, call.id);
        // A text that isn't in the table takes no arguments, so a formatted call that passes some
        // to it is reported.
        const int want = e ? int(std::strlen(e->kinds)) : 0;
        if (call.argCount != want)
            problems << call.where + u": "_qs + Describe(call.set, QString::number(call.id)) + u" filled with "_qs
                            + QString::number(call.argCount) + u" arguments, the table names "_qs + QString::number(want);
    }
    // The identifiers come from hash sets, whose order can differ from run to run; sorting keeps
    // the report stable.
    problems.sort();
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

// The scan above is only as good as its patterns: each documented form is found, with the
// argument count of formatted calls, and look-alikes are not.
void TestTexts::scannerFindsEveryForm()
{
    const QString sample = QStringLiteral(
        "\n"
        "caption->setText(translator.InterfaceText(364));\n"
        "box(tr->Message( 16 ), tr->InterfaceText(u\"B_OK\"_qs), Message(u\"S_YES\"_qs));\n"
        "InterfaceText(u\"B_CANCEL\"_s); Message(QStringLiteral(\"S_NO\"));\n"
        "LogLine(FormatMessage(*m_Translator, 137, name.mid(1, 2), qint64(3), FormatSize(n)), false);\n"
        "SetTitle(FormatInterfaceText(Translator(), 75, QString::fromUtf16(u\"a,(b\")));\n"
        "FormatMessage(tr, 82, u\"x\"_qs, u\"y\"_qs);\n"
        "ShellErrorMessage(33); m_Message(7); Message(id);\n"
        "FormatMessage(tr, someId, a);\n");
    Lookups found;
    ScanSource(sample, u"src/x.cpp"_qs, found);
    QCOMPARE(found.interfaceIds, (QSet<QString>{u"364"_qs, u"B_OK"_qs, u"B_CANCEL"_qs, u"75"_qs}));
    QCOMPARE(found.messageIds, (QSet<QString>{u"16"_qs, u"S_YES"_qs, u"S_NO"_qs, u"137"_qs, u"82"_qs}));
    QCOMPARE(found.formatCalls.size(), 3);
    QCOMPARE(found.formatCalls.at(0).argCount, 3);
    QCOMPARE(found.formatCalls.at(1).argCount, 1);
    QCOMPARE(found.formatCalls.at(2).argCount, 2);
    QCOMPARE(found.formatCalls.at(2).where, u"src/x.cpp:7"_qs);
    // The file name matters here: only in model/TextFormat.h would such a call be passed over.
    QCOMPARE(found.problems.size(), 1); // the call with a variable identifier
}

void TestTexts::formatText_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");
    const QString c = u"C"_qs;
    QTest::newRow("no placeholder") << u"Saved."_qs << QVariantList{} << c << u"Saved."_qs;
    QTest::newRow("text and number") << u"%s: %d files"_qs << QVariantList{u"a"_qs, 5} << c << u"a: 5 files"_qs;
    QTest::newRow("64-bit count") << u"%d"_qs << QVariantList{qint64(10000000000)} << c << u"10000000000"_qs;
    QTest::newRow("percent signs") << u"(%d %%) 100%%"_qs << QVariantList{7} << c << u"(7 %) 100%"_qs;
    // A placeholder without an argument is left as written, so the gap stays visible.
    QTest::newRow("missing argument stays") << u"%s could not be opened: %s"_qs << QVariantList{u"f"_qs} << c
                                            << u"f could not be opened: %s"_qs;
    QTest::newRow("surplus argument shown") << u"Done: %s"_qs << QVariantList{u"a"_qs, u"b"_qs, 3} << c << u"Done: a [b, 3]"_qs;
    // An argument that doesn't fit its placeholder is not lost: "%d" stays and the value is added
    // in brackets, the way surplus arguments are.
    QTest::newRow("text for a number") << u"Port %d"_qs << QVariantList{u"abc"_qs} << c << u"Port %d [abc]"_qs;
    QTest::newRow("decimal for a number") << u"%d"_qs << QVariantList{1.5} << c << u"%d [1.5]"_qs;
    QTest::newRow("numeric text for a number") << u"%d"_qs << QVariantList{u" 12"_qs} << c << u"12"_qs;
    QTest::newRow("number for a text") << u"%s"_qs << QVariantList{42} << c << u"42"_qs;
    QTest::newRow("indexes") << u"%1:s %0:s"_qs << QVariantList{u"a"_qs, u"b"_qs} << c << u"b a"_qs;
    // An index also moves the position for what follows: "%1:s" takes b, the plain "%s" after it
    // takes c, and a, which was never used, ends up in brackets.
    QTest::newRow("index then in order") << u"%1:s %s"_qs << QVariantList{u"a"_qs, u"b"_qs, u"c"_qs} << c << u"b c [a]"_qs;
    QTest::newRow("width") << u"[%5s][%-5s]"_qs << QVariantList{u"ab"_qs, u"cd"_qs} << c << u"[   ab][cd   ]"_qs;
    QTest::newRow("text precision") << u"%.2s"_qs << QVariantList{u"abcdef"_qs} << c << u"ab"_qs;
    // For whole numbers the precision is the least number of digits, not counting the sign, so -5
    // becomes -005.
    QTest::newRow("number precision") << u"%.3d|%.3d"_qs << QVariantList{7, -5} << c << u"007|-005"_qs;
    // -1 is read as an unsigned 32-bit value, 2 to the power of 32 minus 1.
    QTest::newRow("unsigned and hex") << u"%u %x"_qs << QVariantList{-1, 255} << c << u"4294967295 FF"_qs;
    // Without a precision "%f" shows two decimals, and it accepts a whole number: 2 gives 2.00.
    QTest::newRow("fixed") << u"%.2f KB|%f"_qs << QVariantList{3.14159, 2} << c << u"3.14 KB|2.00"_qs;
    QTest::newRow("fixed, German") << u"%.2f"_qs << QVariantList{1.5} << u"de_DE"_qs << u"1,50"_qs;
    QTest::newRow("thousands") << u"%n"_qs << QVariantList{1234567.891} << c << u"1,234,567.89"_qs;
    QTest::newRow("upper-case type") << u"%S=%D"_qs << QVariantList{u"a"_qs, 1} << c << u"a=1"_qs;
    QTest::newRow("unknown type") << u"%q"_qs << QVariantList{u"a"_qs} << c << u"%q [a]"_qs;
    QTest::newRow("percent at the end") << u"50%"_qs << QVariantList{} << c << u"50%"_qs;
    // A width this large is handled like an unknown type, so the placeholder stays and no padding
    // is made.
    QTest::newRow("absurd width") << u"%99999999s"_qs << QVariantList{u"a"_qs} << c << u"%99999999s [a]"_qs;
}

void TestTexts::formatText()
{
    QFETCH(QString, pattern);
    QFETCH(QVariantList, args);
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    // The locale is passed in, so the expected separators don't depend on the machine's settings.
    QCOMPARE(FormatText(pattern, args, QLocale(locale)), expected);
}

void TestTexts::placeholderKinds_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("kinds");
    QTest::addColumn<bool>("valid");
    QTest::newRow("none") << u"100%% sure"_qs << QString() << true;
    QTest::newRow("in order") << u"%s %d %u %.2f"_qs << u"sduf"_qs << true;
    // The result is ordered by argument, not by place in the pattern: argument 0 is text and
    // argument 1 a number, hence "sd".
    QTest::newRow("by index") << u"%1:d then %0:s"_qs << u"sd"_qs << true;
    QTest::newRow("same argument twice") << u"%s and %0:s"_qs << u"s"_qs << true;
    QTest::newRow("hex and general") << u"%x %g %e %n"_qs << u"dfff"_qs << true;
    // When one argument is used with two kinds, the later one is returned and the pattern is
    // invalid.
    QTest::newRow("two kinds for one argument") << u"%s %0:d"_qs << u"d"_qs << false;
    // Argument 0 is never used, so a space holds its place and the pattern is invalid.
    QTest::newRow("skipped argument") << u"%1:s"_qs << u" s"_qs << false;
    QTest::newRow("unknown type") << u"%q"_qs << QString() << false;
    QTest::newRow("unfinished") << u"50%"_qs << QString() << false;
}

void TestTexts::placeholderKinds()
{
    QFETCH(QString, pattern);
    QFETCH(QString, kinds);
    QFETCH(bool, valid);
    // Starts as the opposite of the expected value, so the second comparison fails if
    // PlaceholderKinds leaves the flag untouched.
    bool ok = !valid;
    QCOMPARE(PlaceholderKinds(pattern, &ok), kinds);
    QCOMPARE(ok, valid);
}

void TestTexts::formatHelpersCheckTheTable()
{
    FakeTranslator tr;
    QCOMPARE(FormatMessage(tr, 137, u" Main List.lst"_qs, qint64(12), u"3 KB"_qs),
             u" Main List.lst - files: 12, total size: 3 KB"_qs);
    QCOMPARE(FormatInterfaceText(tr, 75, u"Vaultwyn 5.3 Server"_qs), u"&About Vaultwyn 5.3 Server..."_qs);

    // A wrong count is reported once per text and still shows everything it was given.
    QTest::ignoreMessage(QtWarningMsg, "message 137 is filled with 1 arguments but takes 3");
    // The expected warning has to be announced before this call, and the test fails if it never
    // comes. The single argument fills "%s"; the two placeholders left over stay as written.
    QCOMPARE(FormatMessage(tr, 137, u"x"_qs), u"x - files: %d, total size: %s"_qs);
    QCOMPARE(FormatMessage(tr, 137, u"y"_qs), u"y - files: %d, total size: %s"_qs);
    // A text that takes no arguments is shown as it stands.
    QCOMPARE(FormatMessage(tr, 14), u"plain"_qs);
}

// Runs without a GUI application, so the test needs no display.
QTEST_GUILESS_MAIN(TestTexts)
#include "tst_texts.moc"
