/*
 * Tests the text layer under the program's files: comma text, numbers and dates as text, key
 * lookup, the decoding of text files and their replacement on disk. The conversions are mostly
 * compared with tables of fixed values. The file tests work in a fresh temporary folder: they save
 * through the public functions, then compare content, permissions and folder entries with what was
 * there before. Failures are real ones, made by a file-size limit, a failing system call in a
 * child process or a link with another owner. The size limit binds the whole process, so it is
 * held just for the save itself.
 */
#include "model/CommaText.h"
#include "model/Conversions.h"
#include "model/TextFile.h"
#include "model/KeyValueFile.h"
#include "model/History.h"
#include "model/Settings.h"
#include "model/Task.h"
#include "model/UISettings.h"
#include "platform/FileSystem.h"
#include "support/FailingCalls.h"

#include <QTemporaryDir>

#include <limits>
#include <QtTest>

#include <array>

#include <csignal>
#include <cstring>
#include <functional>
#include <memory>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Follows links, so for a link it gives the mode of the file behind it. A failed stat gives
// mode_t(-1), which no masked mode can equal, so a missing file cannot pass for one with the
// expected mode.
mode_t ModeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

// Hidden and System are asked for so that dot files and links to nowhere show up as well; a
// leftover temporary file would otherwise go unseen. Sorting by name lets two lists be compared
// directly.
QStringList EntriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The text is stored in the link as given. A relative one is later resolved from the folder of the
// link, not from the current folder.
bool MakeLink(const QString &text, const QString &at)
{
    return ::symlink(QFile::encodeName(text).constData(), QFile::encodeName(at).constData()) == 0;
}

// Writes past the given size fail with EFBIG while it lives (SIGXFSZ ignored), whoever runs.
class TFileSizeLimit
{
public:
    explicit TFileSizeLimit(rlim_t bytes)
    {
        // By default this signal ends the process at the first write past the limit. Ignored, it
        // lets the write return an error that the save can report.
        m_handler = ::signal(SIGXFSZ, SIG_IGN);
        m_set = ::getrlimit(RLIMIT_FSIZE, &m_old) == 0;
        if (m_set) {
            // The soft limit alone is lowered; with the hard limit unchanged, the destructor may
            // raise it again without special rights. The minimum is needed because a soft limit
            // above the hard one is refused.
            const struct rlimit small {std::min(bytes, m_old.rlim_max), m_old.rlim_max};
            m_set = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
        }
    }
    ~TFileSizeLimit()
    {
        // The limit goes back before the signal handler. In the other order, a write in between
        // could still pass the limit and end the process.
        if (m_set)
            ::setrlimit(RLIMIT_FSIZE, &m_old);
        ::signal(SIGXFSZ, m_handler);
    }
    // A copy would put the old limit and handler back a second time, at a moment nobody expects.
    TFileSizeLimit(const TFileSizeLimit &) = delete;
    TFileSizeLimit &operator=(const TFileSizeLimit &) = delete;
    // Has to be checked before the result of a save means anything: without the limit the save
    // would simply succeed.
    bool IsSet() const { return m_set; }

private:
    struct rlimit m_old {};
    sighandler_t m_handler = SIG_DFL;
    bool m_set = false;
};

// A file that cannot be opened and an empty one look the same here, so callers that rely on the
// content check first that there is some.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The result of the read is not looked at: a failed read shows up as lines that differ from the
// expected ones.
QStringList ReadBack(const QString &path)
{
    QStringList lines;
    ReadTextFile(path, lines);
    return lines;
}

} // namespace

class TestCommonText : public QObject
{
    Q_OBJECT
private slots:
    void commaWrite_data();
    void commaWrite();
    void commaRead_data();
    void commaRead();
    void commaRoundTrip();
    void boolAndInt();
    void bitDates();
    void bitDatesOutOfRange_data();
    void bitDatesOutOfRange();
    void bitDatesAtTheEnds();
    void newId();
    void keysIgnoreCase_data();
    void keysIgnoreCase();
    void decode_data();
    void decode();
    void readWhileFileChanges_data();
    void readWhileFileChanges();
    void writeIsUtf16WithCrLf();
    void atomicReplaceKeepsMode();
    void failedWriteKeepsOldFile_data();
    void failedWriteKeepsOldFile();
    void folderNotSyncedFailsSave();
    void saveThroughLink_data();
    void saveThroughLink();
    void linkOfAnotherUserIsNotFollowed();
    void longFileName_data();
    void longFileName();
};

void TestCommonText::commaWrite_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty list") << QStringList{} << QString();
    // A single empty item is written as two quotes, because an empty text already stands for the
    // empty list. Next to other items an empty one needs no quotes, as the rows below show.
    QTest::newRow("one empty item") << QStringList{QString()} << QStringLiteral("\"\"");
    QTest::newRow("plain") << QStringList{u"a"_qs, u"b"_qs} << QStringLiteral("a,b");
    QTest::newRow("comma") << QStringList{u"a,b"_qs} << QStringLiteral("\"a,b\"");
    // Each inner quote is doubled and the item is wrapped in quotes, so say "hi" ends in three:
    // two for the inner quote and one that closes the item.
    QTest::newRow("quote doubled") << QStringList{u"say \"hi\""_qs} << QStringLiteral("\"say \"\"hi\"\"\"");
    QTest::newRow("space") << QStringList{u"C:/My Files"_qs} << QStringLiteral("\"C:/My Files\"");
    QTest::newRow("control U+0001") << QStringList{QStringLiteral("a\x01")} << QStringLiteral("\"a\x01\"");
    // Characters up to and including the space force quotes, since the reader takes blanks outside
    // quotes as separators. The next row is the first character past that border.
    QTest::newRow("tab and U+0020") << QStringList{u"a\tb"_qs, u" "_qs} << QStringLiteral("\"a\tb\",\" \"");
    QTest::newRow("U+0021 not quoted") << QStringList{u"!x"_qs} << QStringLiteral("!x");
    QTest::newRow("empty inside") << QStringList{u"a"_qs, QString(), u"b"_qs} << QStringLiteral("a,,b");
    QTest::newRow("trailing empty") << QStringList{u"a"_qs, QString()} << QStringLiteral("a,");
    // One comma separates two items, so two empty ones give a single comma.
    QTest::newRow("two empties") << QStringList{QString(), QString()} << QStringLiteral(",");
}

void TestCommonText::commaWrite()
{
    QFETCH(QStringList, items);
    QFETCH(QString, text);
    QCOMPARE(ToCommaText(items), text);
}

void TestCommonText::commaRead_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("empty") << QString() << QStringList{};
    QTest::newRow("blanks only") << QStringLiteral("  \t ") << QStringList{};
    QTest::newRow("space splits") << QStringLiteral("a b") << QStringList{u"a"_qs, u"b"_qs};
    // Blanks around a comma belong to the separator and add no empty items.
    QTest::newRow("blanks around") << QStringLiteral("  a ,  b  ") << QStringList{u"a"_qs, u"b"_qs};
    QTest::newRow("quoted") << QStringLiteral("\"a,b\",c") << QStringList{u"a,b"_qs, u"c"_qs};
    QTest::newRow("doubled quote") << QStringLiteral("\"x\"\"y\"") << QStringList{u"x\"y"_qs};
    // A missing closing quote is not an error: the item runs to the end of the text.
    QTest::newRow("unterminated quote") << QStringLiteral("\"abc") << QStringList{u"abc"_qs};
    QTest::newRow("comma at end") << QStringLiteral("a,") << QStringList{u"a"_qs, QString()};
    // Only a comma that is the very last character adds an empty item.
    QTest::newRow("comma then blanks at end") << QStringLiteral("a,  ") << QStringList{u"a"_qs};
    QTest::newRow("comma then tab at end") << QStringLiteral("a,\t") << QStringList{u"a"_qs};
    QTest::newRow("quoted then comma at end") << QStringLiteral("\"a b\",") << QStringList{u"a b"_qs, QString()};
    // Two items, the counterpart of the two empties in the write table.
    QTest::newRow("lone comma") << QStringLiteral(",") << QStringList{QString(), QString()};
    QTest::newRow("empty middle") << QStringLiteral("a,,b") << QStringList{u"a"_qs, QString(), u"b"_qs};
    QTest::newRow("two quotes") << QStringLiteral("\"\"") << QStringList{QString()};
    // The last two quotes are read as one doubled quote, so the item is never closed. It ends with
    // the text and keeps that quote: b"c".
    QTest::newRow("doubled quotes, unterminated") << QStringLiteral("a,\"b\"\"c\"\"") << QStringList{u"a"_qs, u"b\"c\""_qs};
}

void TestCommonText::commaRead()
{
    QFETCH(QString, text);
    QFETCH(QStringList, items);
    QCOMPARE(FromCommaText(text), items);
    // The copy-free split reads the same items, and counts the ones it has no room for.
    std::array<QStringView, 2> views;
    // A view into the text cannot show a doubled quote as a single one, so such an item needs a
    // string of its own to point to. This array must live as long as the views.
    std::array<QString, 2> scratch;
    // The return value counts the items of the whole text, not the filled places: a,,b gives 3
    // with room for two.
    QCOMPARE(SplitCommaText(text, views.data(), 2, scratch.data()), items.size());
    for (qsizetype i = 0; i < std::min<qsizetype>(2, items.size()); ++i)
        QCOMPARE(views[size_t(i)].toString(), items.at(i));
}

void TestCommonText::commaRoundTrip()
{
    // Arbitrary lists, built from awkward characters, survive a round trip.
    const QString alphabet = QStringLiteral("a ,\"\x01\t\r\nZ\x7F\u00e9\U0001F600");
    // The fixed seed gives the same lists in each run, so a failure can be repeated.
    QRandomGenerator rng(42);
    // Each round makes up to five items of up to four UTF-16 units. The emoji takes two places in
    // the alphabet and is picked by halves, so lone surrogates have to survive as well.
    for (int round = 0; round < 2000; ++round) {
        QStringList items;
        const int count = rng.bounded(6);
        for (int i = 0; i < count; ++i) {
            QString s;
            const int len = rng.bounded(5);
            for (int j = 0; j < len; ++j)
                s += alphabet[rng.bounded(alphabet.size())];
            items << s;
        }
        QCOMPARE(FromCommaText(ToCommaText(items)), items);
    }
}

void TestCommonText::boolAndInt()
{
    QVERIFY(TextToBool(u"true"_qs));
    QVERIFY(TextToBool(u"TrUe"_qs));
    // Letter case is ignored but blanks are not, and 1 is not taken as true.
    QVERIFY(!TextToBool(u" TRUE"_qs));
    QVERIFY(!TextToBool(u"1"_qs));
    QCOMPARE(BoolToText(true), u"TRUE"_qs);
    // The smallest int is still read as a number. One past the largest, in the next line, gives
    // the default 7 instead of wrapping round.
    QCOMPARE(TextToIntDef(u"-2147483648"_qs, 7), INT_MIN);
    QCOMPARE(TextToIntDef(u"2147483648"_qs, 7), 7);
    QCOMPARE(TextToIntDef(u"12a"_qs, 7), 7);
    QCOMPARE(TextToIntDef(QString(), 7), 7);
    QCOMPARE(TextToIntDef(u"-"_qs, 7), 7);
    QCOMPARE(TextToInt64Def(u"9223372036854775807"_qs, 1), Q_INT64_C(9223372036854775807));
    QCOMPARE(TextToInt64Def(u"9223372036854775808"_qs, 1), Q_INT64_C(1));
    // One past the largest int: too big for 32 bits, fine for 64.
    QVERIFY(IsInteger64(u"2147483648"_qs));
    QVERIFY(!IsInteger(u"2147483648"_qs));
}

void TestCommonText::bitDates()
{
    // The bits of the double, highest first: a sign bit 0, the eleven exponent bits 01111111111
    // for 1.0, then 52 zeros.
    QCOMPARE(DateToBits(1.0), QStringLiteral("0011111111110000000000000000000000000000000000000000000000000000"));
    double v = 0;
    QVERIFY(BitsToDate(DateToBits(45000.25), v));
    QCOMPARE(v, 45000.25);
    // Any character other than '0' is a 1 bit.
    QVERIFY(BitsToDate(QStringLiteral("0x") + QString(62, u'0'), v));
    // Only the second bit is set, which is the exponent 1024. Less the bias of 1023 that is 1, so
    // the value is 2.0.
    QCOMPARE(v, 2.0);
    // The length must be exactly 64; one character less or more is refused.
    QVERIFY(!BitsToDate(QString(63, u'0'), v));
    QVERIFY(!BitsToDate(QString(65, u'0'), v));
    const QDateTime dt(QDate(2024, 2, 29), QTime(18, 0));
    QCOMPARE(DoubleToDateTime(DateTimeToDouble(dt)), dt);
    // Day 0 is 30 December 1899, so the 31st is day 1, and six in the morning adds a quarter.
    QCOMPARE(DateTimeToDouble(QDateTime(QDate(1899, 12, 31), QTime(6, 0))), 1.25);
}

void TestCommonText::bitDatesOutOfRange_data()
{
    QTest::addColumn<double>("value");
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("+infinity") << std::numeric_limits<double>::infinity();
    QTest::newRow("-infinity") << -std::numeric_limits<double>::infinity();
    QTest::newRow("huge") << 1e300;
    QTest::newRow("huge negative") << -1e300;
    // The two constants are themselves outside the range: both borders are exclusive. The tests at
    // the ends go just inside them.
    QTest::newRow("after 9999-12-31") << kMaxDateValue;
    QTest::newRow("before 0001-01-01") << kMinDateValue;
}

void TestCommonText::bitDatesOutOfRange()
{
    // A value that names no day is a failed read, so each reader takes its fallback.
    QFETCH(double, value);
    // A value unlike any in the table: finding it unchanged shows that a failed read leaves the
    // output alone.
    double v = 12.5;
    QVERIFY(!BitsToDate(DateToBits(value), v));
    QCOMPARE(v, 12.5);
    QVERIFY(!DoubleToDateTime(value).isValid());
    // The same bad value as a setting in a file: the reader returns the caller's default, 3.0, and
    // not a broken date.
    const TKeyValueReader r(QStringList{u"When="_qs + DateToBits(value)});
    QCOMPARE(r.Date(u"When"_qs, 3.0), 3.0);
}

void TestCommonText::bitDatesAtTheEnds()
{
    double v = 0;
    QVERIFY(BitsToDate(DateToBits(kMinDateValue + 0.25), v));
    // Six in the evening, not six in the morning. For days before day 0 the fraction counts by its
    // size, as in -1.75, which is day -1 at 18:00. A quarter above the whole lower limit leaves
    // .75 after the sign.
    QCOMPARE(DoubleToDateTime(v), QDateTime(QDate(1, 1, 1), QTime(18, 0)));
    // Half a day below the upper limit is noon of the last day allowed.
    QVERIFY(BitsToDate(DateToBits(kMaxDateValue - 0.5), v));
    QCOMPARE(DoubleToDateTime(v).date(), QDate(9999, 12, 31));
}

void TestCommonText::keysIgnoreCase_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("found");
    QTest::newRow("ascii") << u"Show Hints"_qs << u"sHOW hINTS"_qs << true;
    QTest::newRow("digits and signs") << u"760"_qs << u"760"_qs << true;
    QTest::newRow("ascii differs") << u"Show Hint"_qs << u"Show Hints"_qs << false;
    // These brackets differ by the same single bit as a letter's two cases, so folding by that bit
    // alone would wrongly match them.
    QTest::newRow("brackets are no letters") << u"a[b"_qs << u"A{B"_qs << false;
    QTest::newRow("latin-1 letter") << u"Größe Ä"_qs << u"GRÖßE ä"_qs << true;
    // Starts with plain ASCII and meets another letter later, so a comparison that begins with the
    // simple case must not stop there.
    QTest::newRow("ascii then other") << u"Name İx"_qs << u"nAME İX"_qs << true;
    QTest::newRow("greek") << u"Σο"_qs << u"σΟ"_qs << true;
    // Each of these letters is a surrogate pair, and upper and lower case differ in the second
    // half. Folding unit by unit would not match them.
    QTest::newRow("outside the basic plane") << u"𐐀k"_qs << u"𐐨K"_qs << true;
}

// Keys are found whatever their case, letters of any script alike.
void TestCommonText::keysIgnoreCase()
{
    QFETCH(QString, stored);
    QFETCH(QString, asked);
    QFETCH(bool, found);
    // One line in the form of the file, the key before the equals sign and v after it.
    const TKeyValueReader r(QStringList{stored + u"=v"_qs});
    QString value;
    QCOMPARE(r.Find(asked, &value), found);
    if (found)
        QCOMPARE(value, u"v"_qs);
}

void TestCommonText::newId()
{
    const QString id = NewID();
    // 32 hexadecimal digits, four dashes and two braces.
    QCOMPARE(id.size(), 38);
    QVERIFY(QRegularExpression(u"^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"_qs).match(id).hasMatch());
    QVERIFY(NewID() != id);
}

void TestCommonText::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    // The length is given because the text contains zero bytes. The literal is split after the
    // mark, since the letter a would otherwise be read as part of the hexadecimal escape.
    QTest::newRow("utf16le crlf") << QByteArray("\xFF\xFE" "a\0\r\0\n\0b\0\r\0\n\0", 14) << QStringList{u"a"_qs, u"b"_qs};
    QTest::newRow("utf16be cr") << QByteArray("\xFE\xFF\0a\0\r\0b", 8) << QStringList{u"a"_qs, u"b"_qs};
    QTest::newRow("utf8 bom lf") << QByteArray("\xEF\xBB\xBF\xC3\xA9\nx") << QStringList{u"\u00e9"_qs, u"x"_qs};
    QTest::newRow("utf8 no bom") << QByteArray("\xC3\xA9\r\n") << QStringList{u"\u00e9"_qs};
    // These bytes are not valid UTF-8 and there is no mark, so they are read as Windows-1252,
    // where 0x80 is the euro sign.
    QTest::newRow("cp1252") << QByteArray("\x80 \xE9\r\n\x9F") << QStringList{u"\u20ac \u00e9"_qs, u"\u0178"_qs};
    // CR LF is one line end, and so is a lone LF or CR. A line end at the very end of the file
    // does not add an empty line.
    QTest::newRow("empty lines kept") << QByteArray("a\r\n\r\n\nb\r") << QStringList{u"a"_qs, QString(), QString(), u"b"_qs};
    QTest::newRow("no final newline") << QByteArray("a\r\nb") << QStringList{u"a"_qs, u"b"_qs};
    QTest::newRow("empty file") << QByteArray() << QStringList{};
    QTest::newRow("bom only") << QByteArray("\xFF\xFE") << QStringList{};
    // UTF-16 LE is read in pieces: line ends, pairs and long lines fall across their edges.
    const auto utf16 = [](const QString &text) {
        QByteArray bytes("\xFF\xFE");
        // The units are copied as they lie in memory, which is little-endian order on a
        // little-endian machine, as the mark promises.
        bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        return bytes;
    };
    // CR CR LF is two line ends and gives one empty line after cd. LF CR is also two, so an empty
    // line comes before k.
    QTest::newRow("utf16le mixed ends") << utf16(u"ab\r\ncd\r\r\nefghij\n\rk"_qs)
                                        << QStringList{u"ab"_qs, u"cd"_qs, QString(), u"efghij"_qs, QString(), u"k"_qs};
    QTest::newRow("utf16le final cr lf") << utf16(u"x\r\n\r\n"_qs) << QStringList{u"x"_qs, QString()};
    QTest::newRow("utf16le final cr") << utf16(u"x\ry\r"_qs) << QStringList{u"x"_qs, u"y"_qs};
    QTest::newRow("utf16le pair") << utf16(u"a\U0001F600b\r\n\U0001F600"_qs)
                                  << QStringList{u"a\U0001F600b"_qs, u"\U0001F600"_qs};
    // Lines of every length up to 40 end at every place of a group of eight units.
    QString varied;
    QStringList variedLines;
    const QString ends[] = {u"\r\n"_qs, u"\n"_qs, u"\r"_qs};
    for (int n = 0; n <= 40; ++n) {
        variedLines.append(QString(n, QChar(u'a' + n % 26)));
        // The three kinds of line end take turns, so each falls at many different places.
        varied += variedLines.last() + ends[n % 3];
    }
    QTest::newRow("utf16le lines of every length") << utf16(varied) << variedLines;
    QTest::newRow("utf8 lines of every length") << varied.toUtf8() << variedLines;
    // A last byte with no partner is half a unit; it is dropped without spoiling the line before
    // it.
    QTest::newRow("utf16le odd final byte") << utf16(u"ab\r\ncd"_qs).append('X') << QStringList{u"ab"_qs, u"cd"_qs};
    // At 600 bytes the line spans many of the small pieces and has to be put together from them.
    QTest::newRow("utf16le long line") << utf16(QString(300, u'w') + u"\r\nz"_qs) << QStringList{QString(300, u'w'), u"z"_qs};
}

void TestCommonText::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    QCOMPARE(DecodeTextLines(bytes), lines);

    // The same lines read from a file, in pieces of every small size and in one piece.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"f.txt"_qs);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
    f.close();
    // The sizes are in bytes. A piece of 4 holds two units, so edges fall between CR and LF and
    // inside surrogate pairs; the last size takes each test file whole.
    for (const qsizetype piece : {4, 6, 8, 10, 14, 256 * 1024}) {
        QStringList read;
        // Each line is copied at once, so nothing depends on how long the view stays valid.
        QVERIFY(ReadTextLines(path, [&](QStringView line) { read.append(line.toString()); }, nullptr, piece));
        QVERIFY2(read == lines, qPrintable(u"piece of %1 bytes: %2"_qs.arg(piece).arg(read.join(u'|'))));
    }
}

void TestCommonText::readWhileFileChanges_data()
{
    QTest::addColumn<bool>("grows");
    QTest::newRow("grows") << true;
    QTest::newRow("shrinks") << false;
}

// A file changed while it is read in pieces is read to its new end.
void TestCommonText::readWhileFileChanges()
{
    QFETCH(bool, grows);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"f.txt"_qs);
    QStringList lines;
    for (int i = 0; i < 20; ++i)
        lines.append(u"line %1"_qs.arg(i));
    QVERIFY(WriteTextFile(path, lines));
    QStringList read;
    QString error;
    // Pieces of 16 bytes leave most of the file unread when the first line arrives. The callback
    // changes the file at that moment, once, because read is no longer empty afterwards.
    const bool ok = ReadTextLines(path, [&](QStringView line) {
        if (read.isEmpty()) {
            QFile f(path);
            if (grows) {
                f.open(QIODevice::Append);
                // The mark is at the start of the file already, so the added line is plain UTF-16:
                // four letters, CR and LF, 12 bytes.
                f.write(QByteArray("m\0o\0r\0e\0\r\0\n\0", 12));
            } else {
                f.resize(2 + 2 * 16); // the mark and two lines
            }
        }
        read.append(line.toString());
    }, &error, 16);
    QVERIFY2(ok, qPrintable(error));
    if (grows) {
        QCOMPARE(read, lines + QStringList{u"more"_qs});
    } else {
        // The cut falls exactly after the second line. Reading ends there without an error,
        // although the file was longer when it was opened.
        QCOMPARE(read, lines.mid(0, 2));
    }
}

void TestCommonText::writeIsUtf16WithCrLf()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"f.txt"_qs);
    QVERIFY(WriteTextFile(path, {u"a"_qs, QString(), u"\u00e9"_qs}));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("\xFF\xFE" "a\0\r\0\n\0\r\0\n\0\xE9\0\r\0\n\0", 18));
    QStringList back;
    QVERIFY(ReadTextFile(path, back));
    QCOMPARE(back, (QStringList{u"a"_qs, QString(), u"\u00e9"_qs}));
}

void TestCommonText::atomicReplaceKeepsMode()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"f.txt"_qs);
    QVERIFY(WriteTextFile(path, {u"old"_qs}));
    // A new file gets 0600, as the link tests show. Another mode here proves that the replacement
    // takes it over from the old file.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
    QVERIFY(WriteTextFile(path, {u"new"_qs}));
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    QCOMPARE(int(st.st_mode & 0777), 0640);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1); // no temporary left
}

void TestCommonText::failedWriteKeepsOldFile_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("text file") << u"text file"_qs;
    QTest::newRow("task list") << u"task list"_qs;
    QTest::newRow("engine settings") << u"engine settings"_qs;
    QTest::newRow("interface settings") << u"interface settings"_qs;
    QTest::newRow("history") << u"history"_qs;
}

// The disk fills up half-way through a save (a file-size limit, which binds root too): the save
// fails and the old file stays whole.
void TestCommonText::failedWriteKeepsOldFile()
{
    QFETCH(QString, what);
    QTemporaryDir dir;
    qputenv("VW_IPC_DIR", dir.filePath(u"ipc"_qs).toLocal8Bit());
    const QString program = dir.path() + u'/';
    const QString db = program + u"DB/"_qs;
    QVERIFY(QDir().mkpath(db) && QDir().mkpath(program + u"Settings"_qs));
    const QString taskId = u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"_qs;
    // A line of 36 characters takes 76 bytes in the text file with its CR LF, so the limit of 256
    // is passed within the fourth of the 200 lines.
    const QStringList many(200, u"a line long enough to pass the limit"_qs);

    // Declared outside the branches because the save function holds references to them and is
    // called after the branches have ended.
    std::unique_ptr<TSettings> settings;
    std::unique_ptr<TUISettings> ui;
    QString path;
    std::function<bool(QString *)> save; // writes more than the limit lets through
    if (what == u"text file"_qs) {
        path = dir.filePath(u"f.txt"_qs);
        QVERIFY(WriteTextFile(path, {u"old"_qs}));
        save = [&](QString *error) { return WriteTextFile(path, many, error); };
    } else if (what == u"task list"_qs || what == u"engine settings"_qs) {
        settings = std::make_unique<TSettings>(program + u"Settings/"_qs, db, program);
        QVERIFY2(settings->CreateError().isEmpty(), qPrintable(settings->CreateError()));
        auto task = std::make_unique<TTask>();
        task->Name = u"old"_qs;
        settings->AddTask(std::move(task));
        // Saved once with the single old task. What is added below stays in memory, so the save
        // under the limit has something new and larger to write.
        QVERIFY(settings->SaveList());
        path = what == u"task list"_qs ? settings->TaskListPath() : settings->FilePath();
        for (int i = 0; i < 20; ++i) {
            auto more = std::make_unique<TTask>();
            more->Name = u"new %1"_qs.arg(i);
            settings->AddTask(std::move(more));
        }
        // The long value is for the settings file; the twenty tasks above are for the list. Both
        // are set, and the save function picks the file.
        settings->SetFTPASCIIExtensions(many.join(u','));
        save = [&](QString *error) {
            return what == u"task list"_qs ? settings->SaveList(error) : settings->SaveSettings(false, error);
        };
    } else if (what == u"interface settings"_qs) {
        ui = std::make_unique<TUISettings>(program + u"Settings/"_qs, QString(), 1024, 768, u"u"_qs);
        QVERIFY2(ui->CreateError().isEmpty(), qPrintable(ui->CreateError()));
        path = ui->InterfaceSettingsPath();
        ui->FileToPlay = many.join(u'/');
        save = [&](QString *error) { return ui->SaveInterfaceSettings(false, error); };
    } else {
        QVERIFY(WriteHistory(db, taskId, {u"old"_qs}, QString()));
        path = HistoryFilePath(db, taskId);
        save = [&](QString *error) { return WriteHistory(db, taskId, many, QString(), error); };
    }
    const QByteArray old = readAll(path);
    // readAll also gives nothing for a missing file. Without this check, two empty results would
    // pass as a file kept whole.
    QVERIFY(!old.isEmpty());
    const QString folder = QFileInfo(path).path();
    const QStringList entries = EntriesOf(folder);

    QString error;
    // Starts as true, so the check below fails unless the save really reported a failure.
    bool saved = true;
    {
        // The inner block lifts the limit before results are checked: test output sent to a file
        // would be bound by it too.
        const TFileSizeLimit limit(256);
        QVERIFY(limit.IsSet());
        saved = save(&error);
    }
    QVERIFY(!saved);
    QVERIFY(!error.isEmpty());
    QCOMPARE(readAll(path), old);
    QCOMPARE(EntriesOf(folder), entries); // no temporary left
}

// The new file is renamed into place but its folder cannot be written to disk: a crash could still
// bring the old file back, so the save fails.
void TestCommonText::folderNotSyncedFailsSave()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"f.txt"_qs);
    QVERIFY(WriteTextFile(path, {u"old"_qs}));
    // The filter that makes fsync fail is set up in a child process, so the other tests keep a
    // working fsync. The child hands back its outcome as bytes.
    const QByteArray outcome = InChild([&]() -> QByteArray {
        // A low descriptor kept free until the commit, which opens the folder under its number.
        const int spare = ::dup(0);
        // Begin and Write run while the spare number is taken, so the temporary file gets a
        // different descriptor. Closing the spare then makes it the lowest free one, which the
        // next open receives.
        vw::platform::TFileReplacement file;
        QString error;
        if (spare < 0 || !file.Begin(path, &error) || !file.Write("new", 3, &error))
            return u"not begun: %1"_qs.arg(error).toUtf8();
        ::close(spare);
        // The failure is tied to that one descriptor number. The sync of the file itself succeeds
        // and that of the folder fails.
        if (!FailCalls({{SYS_fsync, EIO, spare}}))
            return QByteArray("no filter");
        return file.Commit(&error) ? QByteArray("saved") : error.toUtf8();
    });
    QCOMPARE(outcome, u"Cannot write %1: %2"_qs.arg(path, QString::fromLocal8Bit(std::strerror(EIO))).toUtf8());
    // The rename was done before the failure, so the new content is in place even though the save
    // reported an error.
    QCOMPARE(readAll(path), QByteArray("new"));
}

void TestCommonText::saveThroughLink_data()
{
    QTest::addColumn<bool>("absolute");
    QTest::addColumn<bool>("chain");
    QTest::addColumn<bool>("exists");
    QTest::newRow("relative link") << false << false << true;
    QTest::newRow("absolute link") << true << false << true;
    QTest::newRow("link to a link") << false << true << true;
    QTest::newRow("link to a missing file") << false << false << false;
}

// A list kept elsewhere and reached through a link: the link stays, the file it names is saved.
void TestCommonText::saveThroughLink()
{
    QFETCH(bool, absolute);
    QFETCH(bool, chain);
    QFETCH(bool, exists);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(u"a"_qs) && QDir(dir.path()).mkpath(u"b"_qs));
    const QString real = dir.filePath(u"b/real.lst"_qs);
    if (exists) {
        QVERIFY(WriteTextFile(real, {u"old"_qs}));
        QVERIFY(::chmod(QFile::encodeName(real).constData(), 0640) == 0);
    }
    const QString link = dir.filePath(u"a/list.lst"_qs);
    // The relative text starts from folder a, where the link lies, and so has to go up one level
    // first.
    const QString text = absolute ? real : u"../b/real.lst"_qs;
    if (chain)
        QVERIFY(MakeLink(text, dir.filePath(u"a/second.lst"_qs)) && MakeLink(u"second.lst"_qs, link));
    else
        QVERIFY(MakeLink(text, link));

    QString error;
    QVERIFY2(WriteTextFile(link, {u"new"_qs}, &error), qPrintable(error));
    // Renaming over the path itself would have replaced the link with a plain file.
    QVERIFY(vw::platform::IsLink(link));
    // Just one step is resolved: in a chain, the first link must still name the second one.
    QCOMPARE(QFile::symLinkTarget(link), chain ? dir.filePath(u"a/second.lst"_qs) : real);
    QCOMPARE(ReadBack(real), QStringList{u"new"_qs});
    // An existing file keeps its mode. One created through the link is readable and writable by
    // its owner alone.
    QCOMPARE(ModeOf(real), exists ? mode_t(0640) : mode_t(0600));
    // Neither folder may keep a temporary file, the one with the link or the one with the real
    // file.
    QCOMPARE(EntriesOf(dir.filePath(u"b"_qs)), QStringList{u"real.lst"_qs});
    QCOMPARE(EntriesOf(dir.filePath(u"a"_qs)), chain ? (QStringList{u"list.lst"_qs, u"second.lst"_qs}) : QStringList{u"list.lst"_qs});
}

// A link that another account planted is neither followed nor replaced.
void TestCommonText::linkOfAnotherUserIsNotFollowed()
{
    if (::geteuid() != 0)
        QSKIP("only root can give a link to another user");
    QTemporaryDir dir;
    const QString real = dir.filePath(u"real.lst"_qs);
    const QString link = dir.filePath(u"list.lst"_qs);
    QVERIFY(WriteTextFile(real, {u"old"_qs}));
    QVERIFY(MakeLink(real, link));
    // lchown changes the link and not the file behind it. The group value -1 means no change, and
    // 4242 is simply a user other than root.
    QVERIFY(::lchown(QFile::encodeName(link).constData(), 4242, gid_t(-1)) == 0);
    QString error;
    QVERIFY(!WriteTextFile(link, {u"new"_qs}, &error));
    // The reason is checked too, since a save that failed for something else would also leave both
    // files as they were.
    QVERIFY2(error.contains(u"another user"_qs), qPrintable(error));
    QVERIFY(vw::platform::IsLink(link));
    QCOMPARE(ReadBack(real), QStringList{u"old"_qs});
    QCOMPARE(EntriesOf(dir.path()), (QStringList{u"list.lst"_qs, u"real.lst"_qs}));
}

void TestCommonText::longFileName_data()
{
    QTest::addColumn<QString>("name");
    // 251 letters and four for the ending make 255 bytes, the usual limit for one name. Anything
    // added for a temporary name would be too long.
    QTest::newRow("255 bytes") << QString(251, u'n') + u".lst"_qs;
    // Each of the 125 letters takes two bytes in UTF-8, so the name has 254 bytes but just 129
    // characters. Shortening has to count bytes.
    QTest::newRow("two-byte characters") << QString(125, QChar(0xE9)) + u".lst"_qs;
}

// A name close to the system's limit saves: the temporary name is shortened to fit.
void TestCommonText::longFileName()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QString error;
    QVERIFY2(WriteTextFile(path, {u"old"_qs}, &error), qPrintable(error));
    // The second save replaces a file that exists, while the first created it; both need a
    // temporary name that fits.
    QVERIFY2(WriteTextFile(path, {u"new"_qs}, &error), qPrintable(error));
    QCOMPARE(ReadBack(path), QStringList{u"new"_qs});
    QCOMPARE(EntriesOf(dir.path()), QStringList{name});
}

// Nothing here opens a window, so the tests run without a display.
QTEST_GUILESS_MAIN(TestCommonText)
#include "tst_commontext.moc"
