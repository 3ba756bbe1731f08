/*
 * Checks the toolkit's text rules, file masks, folder walks, tree deletion and file attributes
 * against results worked out by hand. Most tests are tables: a _data function lists inputs with
 * their expected results, and its partner runs one call per row. Tests that touch files build a
 * small tree in a QTemporaryDir of their own, so they share no state and can run in any order.
 * Rows with paths write @ for that folder, because its name is known only at run time.
 */
#include "model/KesCommonW.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace {

// Creates missing parent folders first, so a test can name a deep path directly. The exact size
// matters to the tests that add up bytes.
bool writeFile(const QString &path, qsizetype size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(QByteArray(size, 'x')) == size;
}

// Keeps the nine permission bits. The struct starts at zero, so a path that cannot be read gives
// 0.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

} // namespace

class TestToolkit : public QObject
{
    Q_OBJECT
private slots:
    void expandTemplates_data();
    void expandTemplates();
    void formatSize_data();
    void formatSize();
    void passphraseQuality_data();
    void passphraseQuality();
    void dateTimeFormat_data();
    void dateTimeFormat();
    void textRules_data();
    void textRules();
    void locationItems_data();
    void locationItems();
    void matchesMask_data();
    void matchesMask();
    void passesMasks_data();
    void passesMasks();
    void sizeOfPath_data();
    void sizeOfPath();
    void sizeOfPathAgreesWithMasks_data();
    void sizeOfPathAgreesWithMasks();
    void deleteTree();
    void deleteTreeAbort();
    void deleteTreeRefusesLinkedFolder();
    void fileAttributes();
    void queries();
};

void TestToolkit::expandTemplates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("expected");
    const QTime afternoon(14, 7, 9);
    // The longer template has to be replaced before %COMPUTERNAME, which is its beginning; the
    // other way round would give MY PCNOSPACES.
    QTest::newRow("no spaces first") << u"%COMPUTERNAMENOSPACES"_qs << afternoon << u"MY%20PC"_qs;
    QTest::newRow("computer name") << u"/b/%COMPUTERNAME/x"_qs << afternoon << u"/b/MY PC/x"_qs;
    // Templates are matched in upper case only, so these two stay as text.
    QTest::newRow("lower case kept") << u"%computername %taskname"_qs << afternoon << u"%computername %taskname"_qs;
    QTest::newRow("every occurrence") << u"%TASKNAME-%TASKNAME"_qs << afternoon << u"Daily-Daily"_qs;
    QTest::newRow("date") << u"%DATENOTIME"_qs << afternoon << u"3/5/24"_qs;
    QTest::newRow("date and time") << u"%DATETIME"_qs << afternoon << u"3/5/24 2:07:09 PM"_qs;
    // At midnight the time part is left out altogether, so the result equals that of the date
    // template.
    QTest::newRow("midnight has no time") << u"%DATETIME"_qs << QTime(0, 0) << u"3/5/24"_qs;
    QTest::newRow("time has no zone") << u"%TIMENODATE"_qs << afternoon << u"2:07:09 PM"_qs;
    QTest::newRow("template in task name") << u"%TASKNAME"_qs << afternoon << u"Daily"_qs;
}

// Clock, locale and computer name are passed in, so the results do not depend on the machine.
void TestToolkit::expandTemplates()
{
    QFETCH(QString, text);
    QFETCH(QTime, time);
    QFETCH(QString, expected);
    const QDateTime now(QDate(2024, 3, 5), time);
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    QCOMPARE(ExpandTemplatesAt(text, u"Daily"_qs, u"MY PC"_qs, now, us), expected);
    // Templates are replaced before the task name, so a name is never expanded as one.
    QCOMPARE(ExpandTemplatesAt(u"%TASKNAME"_qs, u"%COMPUTERNAME"_qs, u"PC"_qs, now, us), u"%COMPUTERNAME"_qs);
}

void TestToolkit::formatSize_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zero") << qint64(0) << u"0 bytes"_qs;
    // Negative sizes stay in bytes however large they are; 5000 would otherwise be shown in KB.
    QTest::newRow("negative") << qint64(-5000) << u"-5000 bytes"_qs;
    QTest::newRow("1023") << qint64(1023) << u"1023 bytes"_qs;
    QTest::newRow("1024") << qint64(1024) << u"1.00 KB"_qs;
    // 1048575 / 1024 is 1023.999, which rounds to 1024.00. The unit is chosen before rounding, so
    // it does not move up to 1.00 MB.
    QTest::newRow("rounds up within KB") << qint64(1048575) << u"1024.00 KB"_qs;
    QTest::newRow("1 MB") << qint64(1048576) << u"1.00 MB"_qs;
    // 3 shifted by 29 bits is 1610612736, one and a half times 2 to the power of 30.
    QTest::newRow("1.5 GB") << (qint64(3) << 29) << u"1.50 GB"_qs;
    QTest::newRow("2^40") << (qint64(1) << 40) << u"1.00 TB"_qs;
    // TB is the largest unit: 12345 times 2 to the power of 40 stays in TB, without a thousands
    // separator.
    QTest::newRow("no grouping") << (qint64(12345) << 40) << u"12345.00 TB"_qs;
}

void TestToolkit::formatSize()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, expected);
    // The rows are written with a point, but FormatSize() uses the decimal sign of the system.
    expected.replace(u'.', QLocale::system().decimalPoint());
    QCOMPARE(FormatSize(bytes), expected);
}

// Sums are left open to show their parts, the first being the length: 3 for a1!, which scores 33
// in all.
void TestToolkit::passphraseQuality_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("score");
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("three lower") << u"abc"_qs << 3;
    QTest::newRow("upper lower digit") << u"Abc1"_qs << 24;
    QTest::newRow("space counts twice") << u"ab cd"_qs << 5 + 5 + 10;
    QTest::newRow("letter digit other") << u"a1!"_qs << 3 + 5 + 10 + 15;
    // Scores 24 like Abc1, so letters outside ASCII count as upper and lower case too.
    QTest::newRow("non-latin letters") << u"Äöü1"_qs << 4 + 10 + 10;
    QTest::newRow("capped") << u"Correct Horse Battery Staple 42 !!"_qs << 100;
    // Forty symbols would score well above the limit, which is 100.
    QTest::newRow("symbols capped") << QString(40, u'#') << 100;
}

void TestToolkit::passphraseQuality()
{
    QFETCH(QString, text);
    QFETCH(int, score);
    QCOMPARE(PassphraseQuality(text), score);
}

// A slash is accepted only as part of am/pm or a/p, in either case. The row dd/mm am/pm fails on
// its first slash although a valid marker follows.
void TestToolkit::dateTimeFormat_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("valid");
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("semicolons") << u"yyyy-mm-dd hh;nn;ss"_qs << true;
    QTest::newRow("am/pm") << u"hh.nn am/pm"_qs << true;
    QTest::newRow("AM/PM upper") << u"hh.nn AM/PM"_qs << true;
    QTest::newRow("a/p") << u"hh a/p"_qs << true;
    QTest::newRow("slash elsewhere") << u"dd/mm am/pm"_qs << false;
    QTest::newRow("colon") << u"hh:nn"_qs << false;
    QTest::newRow("quote") << u"\"x\""_qs << false;
    QTest::newRow("backslash") << u"yy\\mm"_qs << false;
    QTest::newRow("pipe") << u"yy|mm"_qs << false;
}

void TestToolkit::dateTimeFormat()
{
    QFETCH(QString, format);
    QFETCH(bool, valid);
    QCOMPARE(IsValidDateTimeFormat(format), valid);
}

void TestToolkit::textRules_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // The colon turns into a semicolon, while the other seven characters become hyphens. The dot
    // before the extension is kept.
    QTest::newRow("safe name") << u"safe"_qs << u"a:b/c\\d*e?f>g<h|i.txt"_qs << u"a;b-c-d-e-f-g-h-i.txt"_qs;
    QTest::newRow("underscores") << u"underscores"_qs << u" a b "_qs << u"_a_b_"_qs;
    QTest::newRow("percent20") << u"percent20"_qs << u"MY PC 2"_qs << u"MY%20PC%202"_qs;
    // In spite of the function's name, the separator added here is a slash.
    QTest::newRow("trailing added") << u"trailing"_qs << u"/data"_qs << u"/data/"_qs;
    QTest::newRow("trailing kept") << u"trailing"_qs << u"/data/"_qs << u"/data/"_qs;
    // An empty path has to stay empty, as a slash added to it would name the root folder.
    QTest::newRow("trailing empty") << u"trailing"_qs << QString() << QString();
    QTest::newRow("ftp leading") << u"leading"_qs << u"pub"_qs << u"/pub"_qs;
    QTest::newRow("ftp leading kept") << u"leading"_qs << u"/pub"_qs << u"/pub"_qs;
    QTest::newRow("ftp leading empty") << u"leading"_qs << QString() << QString();
    QTest::newRow("ftp trailing") << u"ftptrailing"_qs << u"/pub"_qs << u"/pub/"_qs;
    QTest::newRow("long path unchanged") << u"long"_qs << u"/srv/x"_qs << u"/srv/x"_qs;
}

void TestToolkit::textRules()
{
    QFETCH(QString, rule);
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QString out;
    // The rule column picks the function to call. A rule not named here ends in the last branch,
    // so a misspelt one would run the long path test.
    if (rule == u"safe")
        out = SafeFileName(input);
    else if (rule == u"underscores")
        out = SpacesToUnderscores(input);
    else if (rule == u"percent20")
        out = SpacesToPercent20(input);
    else if (rule == u"trailing")
        out = IncludeTrailingBackslash(input);
    else if (rule == u"leading")
        out = EnsureLeadingSlash(input);
    else if (rule == u"ftptrailing")
        out = EnsureTrailingSlash(input);
    else
        out = UniversalName(LongPath(input));
    QCOMPARE(out, expected);
}

// An item is comma text of exactly two strings, a kind and a text. Any other number of strings
// gives kind 1 and no text.
void TestToolkit::locationItems_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    // Quoting has to carry the comma and the quotes in the text through both calls.
    QTest::newRow("made ftp") << MakeLocationItem(2, u"ftp a,\"b\""_qs) << 2 << u"ftp a,\"b\""_qs;
    QTest::newRow("made empty text") << MakeLocationItem(0, QString()) << 0 << QString();
    QTest::newRow("one string") << u"/data"_qs << 1 << QString();
    QTest::newRow("three strings") << u"0,/x,y"_qs << 1 << QString();
    // Only the kind falls back to 1 here; the text is kept, because there are two strings.
    QTest::newRow("kind not a number") << u"file,/x"_qs << 1 << u"/x"_qs;
    QTest::newRow("empty") << QString() << 1 << QString();
}

void TestToolkit::locationItems()
{
    QFETCH(QString, item);
    QFETCH(int, kind);
    QFETCH(QString, text);
    // Both start with values no row expects, so a result that ParseLocationItem() left unset would
    // show.
    int k = -1;
    QString t = u"junk"_qs;
    TKesTools tools;
    tools.ParseLocationItem(item, k, t);
    QCOMPARE(k, kind);
    QCOMPARE(t, text);
}

// The last separator splits a mask into folder and name. With a name such as *.doc the folder has
// to match exactly, while * and *.* also cover everything below it.
void TestToolkit::matchesMask_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<bool>("match");
    QTest::newRow("same folder") << u"/data/x.doc"_qs << u"/data/*.doc"_qs << true;
    QTest::newRow("subfolder needs same folder") << u"/data/sub/x.doc"_qs << u"/data/*.doc"_qs << false;
    QTest::newRow("star covers subfolders") << u"/data/sub/x.doc"_qs << u"/data/*"_qs << true;
    QTest::newRow("star dot star too") << u"/data/sub/x.doc"_qs << u"/data/*.*"_qs << true;
    // The folder is compared up to its slash, so /database does not count as lying under /data.
    QTest::newRow("other folder") << u"/database/x.doc"_qs << u"/data/*"_qs << false;
    QTest::newRow("no folder: any folder") << u"/a/b/x.tmp"_qs << u"*.TMP"_qs << true;
    QTest::newRow("name must end") << u"/a/x.tmp.bak"_qs << u"*.tmp"_qs << false;
    QTest::newRow("exact, any case") << u"/Data/X.doc"_qs << u"/DATA/x.DOC"_qs << true;
    QTest::newRow("question mark one char") << u"/d/ab.doc"_qs << u"?b.doc"_qs << true;
    QTest::newRow("question mark not two") << u"/d/abb.doc"_qs << u"?b.doc"_qs << false;
    // A backslash makes the next ? or * stand for itself; it is doubled here only for C++.
    QTest::newRow("escaped question mark") << u"/d/x?.doc"_qs << u"x\\?.doc"_qs << true;
    QTest::newRow("escaped question is literal") << u"/d/xa.doc"_qs << u"x\\?.doc"_qs << false;
    QTest::newRow("escaped star") << u"/d/a*b"_qs << u"a\\*b"_qs << true;
    QTest::newRow("escaped star is literal") << u"/d/axb"_qs << u"a\\*b"_qs << false;
    // After aXb the second star has to run over another b, covering XbX, before it reaches the c.
    QTest::newRow("backtracking") << u"/d/aXbXbXc"_qs << u"a*b*c"_qs << true;
    QTest::newRow("backtracking fails") << u"/d/aXbXbX"_qs << u"a*b*c"_qs << false;
    QTest::newRow("star in folder") << u"/home/ann/docs/a.txt"_qs << u"/home/*/docs/*.txt"_qs << true;
    QTest::newRow("star in folder, other") << u"/home/ann/misc/a.txt"_qs << u"/home/*/docs/*.txt"_qs << false;
    // A colon ends a folder just as a slash does, so the name compared with *.doc is report.doc.
    QTest::newRow("colon separates") << u"c:report.doc"_qs << u"C:*.doc"_qs << true;
    QTest::newRow("path without folder") << u"x.doc"_qs << u"/data/*"_qs << false;
    // A single empty mask matches nothing, whereas an empty list of masks in passesMasks_data()
    // restricts nothing.
    QTest::newRow("empty mask") << u"/d/x"_qs << QString() << false;
}

void TestToolkit::matchesMask()
{
    QFETCH(QString, path);
    QFETCH(QString, mask);
    QFETCH(bool, match);
    QCOMPARE(MatchesMask(path, mask), match);
}

// A path passes if the include list is empty or one of its masks matches, and no exclude mask
// matches. Excluding wins when both apply.
void TestToolkit::passesMasks_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("includes");
    QTest::addColumn<QString>("excludes");
    QTest::addColumn<bool>("passes");
    QTest::newRow("no masks") << u"/d/x.tmp"_qs << QString() << QString() << true;
    QTest::newRow("excluded") << u"/d/x.tmp"_qs << QString() << u"*.tmp"_qs << false;
    QTest::newRow("one include of two") << u"/d/x.txt"_qs << u"*.doc,*.txt"_qs << QString() << true;
    QTest::newRow("no include") << u"/d/x.pdf"_qs << u"*.doc,*.txt"_qs << QString() << false;
    QTest::newRow("include then exclude") << u"/d/cache/x.doc"_qs << u"*.doc"_qs << u"/d/cache/*"_qs << false;
    QTest::newRow("quoted mask with space") << u"/my docs/x.doc"_qs << u"\"/my docs/*\""_qs << QString() << true;
}

void TestToolkit::passesMasks()
{
    QFETCH(QString, path);
    QFETCH(QString, includes);
    QFETCH(QString, excludes);
    QFETCH(bool, passes);
    QCOMPARE(PassesMasks(path, includes, excludes), passes);
}

void TestToolkit::sizeOfPath_data()
{
    // "@" stands for the fixture folder: a.doc 3, b.txt 5, sub/c.doc 7, sub/deep/d.doc 11,
    // a link to a.doc and a link to sub (never followed).
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("includes");
    QTest::addColumn<QString>("excludes");
    QTest::addColumn<bool>("subdirs");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<qint64>("bytes");
    // Four files and the link to a.doc, which counts with the 3 bytes of its target, make 5
    // entries and 29 bytes. The link to sub adds nothing.
    QTest::newRow("everything") << u"@"_qs << QString() << QString() << true << qint64(5) << qint64(3 + 5 + 7 + 11 + 3);
    QTest::newRow("top only") << u"@"_qs << QString() << QString() << false << qint64(3) << qint64(3 + 5 + 3);
    // The slash at the end must not be doubled when paths are put together, or the mask would miss
    // c.doc and d.doc with their 7 + 11 bytes.
    QTest::newRow("trailing slash") << u"@/"_qs << u"@/sub/*"_qs << QString() << true << qint64(2) << qint64(18);
    QTest::newRow("include docs") << u"@"_qs << u"*.doc"_qs << QString() << true << qint64(4) << qint64(3 + 7 + 11 + 3);
    // The folder mask takes out d.doc, which leaves 3 + 7 + 3 = 13 bytes.
    QTest::newRow("exclude deep") << u"@"_qs << u"*.doc"_qs << u"@/sub/deep/*"_qs << true << qint64(3) << qint64(3 + 7 + 3);
    // The path may name a file instead of a folder; masks still apply to it, as the next row
    // shows.
    QTest::newRow("one file") << u"@/sub/c.doc"_qs << QString() << QString() << false << qint64(1) << qint64(7);
    QTest::newRow("one file excluded") << u"@/b.txt"_qs << QString() << u"*.txt"_qs << false << qint64(0) << qint64(0);
    // A missing path counts as nothing and is not reported as an error.
    QTest::newRow("missing") << u"@/nothing"_qs << QString() << QString() << true << qint64(0) << qint64(0);
}

void TestToolkit::sizeOfPath()
{
    QFETCH(QString, path);
    QFETCH(QString, includes);
    QFETCH(QString, excludes);
    QFETCH(bool, subdirs);
    QFETCH(qint64, count);
    QFETCH(qint64, bytes);
    QTemporaryDir dir;
    const QString root = dir.path();
    QVERIFY(writeFile(root + u"/a.doc", 3));
    QVERIFY(writeFile(root + u"/b.txt", 5));
    QVERIFY(writeFile(root + u"/sub/c.doc", 7));
    QVERIFY(writeFile(root + u"/sub/deep/d.doc", 11));
    QVERIFY(QFile::link(root + u"/a.doc", root + u"/linked.doc"));
    QVERIFY(QFile::link(root + u"/sub", root + u"/linked-sub"));
    const TPathSize size = SizeOfPath(path.replace(u'@', root), includes.replace(u'@', root), excludes.replace(u'@', root), subdirs);
    QCOMPARE(size.count, count);
    QCOMPARE(size.bytes, bytes);
}

void TestToolkit::sizeOfPathAgreesWithMasks_data()
{
    QTest::addColumn<QString>("includes");
    QTest::addColumn<QString>("excludes");
    QTest::newRow("no masks") << QString() << QString();
    QTest::newRow("name, any case") << u"*.DOC"_qs << QString();
    // Files starting with a capital and with a small ü both have to match, which comparing bytes
    // cannot decide.
    QTest::newRow("non-ASCII name") << u"\u00FCBER*"_qs << QString();
    // In a mask a colon separates folder from name, even though x:y.doc is one file name on disk.
    // A walk that looked at plain names alone could decide differently from PassesMasks().
    QTest::newRow("colon in name") << u"*:Y.DOC"_qs << QString();
    QTest::newRow("question mark") << u"?.doc,??.doc"_qs << QString();
    QTest::newRow("folder and star") << u"@/sub/*.*"_qs << u"*.txt"_qs;
    QTest::newRow("folder wildcard") << u"@/s?b/*"_qs << QString();
    QTest::newRow("deep folder") << QString() << u"@/d/d/d/*"_qs;
}

// The walk matches names on their bytes where it can; every file must still count exactly when
// PassesMasks says so of its full path.
void TestToolkit::sizeOfPathAgreesWithMasks()
{
    QFETCH(QString, includes);
    QFETCH(QString, excludes);
    QTemporaryDir dir;
    const QString root = dir.path();
    QString deep = root;
    for (int i = 0; i < 70; ++i) // deeper than the walk keeps folders open
        deep += u"/d"_qs;
    const QStringList files {root + u"/a.doc", root + u"/B.Doc", root + u"/\u00DCber.doc", root + u"/x:y.doc",
                             root + u"/ab.txt", root + u"/sub/c.doc", root + u"/sub/e:f.txt", root + u"/sub/deep/\u00FCber.txt",
                             root + u"/d/d/d/g.doc", deep + u"/z.doc"};
    qint64 count = 0, bytes = 0;
    // File i gets i + 1 bytes, so the ten files differ in size and a wrong choice is likely to
    // change the sum even if the count agrees. With no masks the total is 55.
    for (qsizetype i = 0; i < files.size(); ++i) {
        QVERIFY(writeFile(files.at(i), i + 1));
        // replace() changes the string it is called on, so copies are used here and the fetched
        // masks keep their @ until the call below.
        if (PassesMasks(files.at(i), QString(includes).replace(u'@', root), QString(excludes).replace(u'@', root))) {
            ++count;
            bytes += i + 1;
        }
    }
    const TPathSize size = SizeOfPath(root, includes.replace(u'@', root), excludes.replace(u'@', root), true);
    QCOMPARE(size.count, count);
    QCOMPARE(size.bytes, bytes);
}

void TestToolkit::deleteTree()
{
    QTemporaryDir dir;
    const QString tree = dir.filePath(u"tree"_qs);
    const QString outside = dir.filePath(u"outside"_qs);
    QVERIFY(writeFile(tree + u"/a.txt", 1));
    QVERIFY(writeFile(tree + u"/locked/b.txt", 1));
    QVERIFY(writeFile(outside + u"/keep.txt", 1));
    QVERIFY(SetReadOnlyAttribute(tree + u"/locked/b.txt", true));
    // Removing an entry needs write permission on its folder, so this is what blocks the deletion
    // of b.txt until DeleteDirectoryTree() lifts it.
    QVERIFY(SetReadOnlyAttribute(tree + u"/locked", true));
    // The link itself has to go while the folder it points to stays whole; following it would
    // delete keep.txt.
    QVERIFY(QFile::link(outside, tree + u"/to-outside"));

    TKesTools tools;
    QStringList notified;
    tools.OnFileNotify = [&](const QString &path) { notified << path; };
    QVERIFY(tools.DeleteDirectoryTree(tree + u'/'));
    QVERIFY(!QFileInfo::exists(tree));
    // A folder is read in no fixed order, so the paths are sorted before comparing. Files and the
    // link are reported, folders are not.
    notified.sort();
    QCOMPARE(notified, (QStringList{tree + u"/a.txt", tree + u"/locked/b.txt", tree + u"/to-outside"}));
    QVERIFY(QFileInfo::exists(outside + u"/keep.txt"));
    // An empty path is refused and must not be taken for the current folder or the root.
    QVERIFY(!tools.DeleteDirectoryTree(QString()));
}

void TestToolkit::deleteTreeAbort()
{
    QTemporaryDir dir;
    for (const char *name : {"1", "2", "3"})
        QVERIFY(writeFile(dir.filePath(QString::fromLatin1(name)), 1));
    TKesTools tools;
    int notified = 0;
    tools.OnFileNotify = [&](const QString &) { ++notified; };
    // Asks to stop at the first opportunity. One file has been reported and deleted by then, two
    // are left, and the call returns false.
    tools.OnAbortQuery = [] { return true; };
    QVERIFY(!tools.DeleteDirectoryTree(dir.path()));
    QCOMPARE(notified, 1);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

void TestToolkit::deleteTreeRefusesLinkedFolder()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(u"target/keep.txt"_qs), 1));
    QVERIFY(QFile::link(dir.filePath(u"target"_qs), dir.filePath(u"link"_qs)));
    TKesTools tools;
    // With the slash at the end the system would resolve the link and see an ordinary folder, so
    // the slash has to be removed before the path is tested for being a link.
    QVERIFY(!tools.DeleteDirectoryTree(dir.filePath(u"link/"_qs)));
    QVERIFY(QFileInfo::exists(dir.filePath(u"target/keep.txt"_qs)));
}

void TestToolkit::fileAttributes()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"empty.lst"_qs);
    QVERIFY(CreateEmptyFile(file));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("\xFF\xFE", 2));
    // The two bytes of the mark count as the size. Folders and missing files both give 0, so 0
    // does not tell them apart.
    QCOMPARE(FileSizeOf(file), qint64(2));
    QCOMPARE(FileSizeOf(dir.path()), qint64(0));
    QCOMPARE(FileSizeOf(dir.filePath(u"none"_qs)), qint64(0));
    QVERIFY(FileExists(file));
    QVERIFY(!FileExists(dir.path()));
    QVERIFY(DirectoryExists(dir.path()));
    QVERIFY(!DirectoryExists(file));

    QVERIFY(SetReadOnlyAttribute(file, true));
    // Read-only means that owner, group and others all lose write permission; switching it off has
    // to give it back at least to the owner.
    QCOMPARE(modeOf(file) & 0222, mode_t(0));
    // Also needed for the steps that follow, because setting a user attribute requires write
    // permission on the file.
    QVERIFY(SetReadOnlyAttribute(file, false));
    QVERIFY(modeOf(file) & 0200);

    QVERIFY(!SetArchiveAttribute(dir.filePath(u"none"_qs), true));
    // Not every file system stores user attributes, so one is set as a probe. The archive calls
    // are then expected to succeed or fail exactly as the probe did.
    const bool userAttributes = ::setxattr(QFile::encodeName(file).constData(), "user.probe", "1", 1, 0) == 0;
    QCOMPARE(SetArchiveAttribute(file, true), userAttributes);
    QCOMPARE(ArchiveAttribute(file), userAttributes);
    if (userAttributes) {
        QVERIFY(SetArchiveAttribute(file, false));
        QVERIFY(!ArchiveAttribute(file));
        QVERIFY(SetArchiveAttribute(file, false)); // clearing twice is fine
    }

    QVERIFY(SetReadOnlyAttribute(file, true));
    QVERIFY(DeleteFileForced(file));
    QVERIFY(!QFileInfo::exists(file));
    // The file is already gone, and a missing file is reported as a failure.
    QVERIFY(!DeleteFileForced(file));
}

void TestToolkit::queries()
{
    QCOMPARE(FileVersion(), u"5.3.0.0"_qs);
    // The running program carries the version itself, while a program that has none gives an empty
    // string.
    QCOMPARE(FileVersion(QCoreApplication::applicationFilePath()), u"5.3.0.0"_qs);
    QCOMPARE(FileVersion(u"/bin/sh"_qs), QString());
    QVERIFY(ComputerName().size() <= 15);
    QVERIFY(!ComputerName().isEmpty());
    QVERIFY(!UserName().isEmpty());
    TKesTools tools;
    QCOMPARE(tools.SystemErrorText(ENOENT), u"No such file or directory"_qs);
    // An unknown error number gives an empty text.
    QCOMPARE(tools.SystemErrorText(99999), QString());
    // Adding a separator changes nothing, so the returned folder already ends in one.
    QCOMPARE(IncludeTrailingBackslash(TemporaryFolder()), TemporaryFolder());
    // Given without a slash at the end, which ProgramFolder() has to add.
    qputenv("VW_PROGRAM_DIR", "/opt/vaultwyn");
    QCOMPARE(ProgramFolder(), u"/opt/vaultwyn/"_qs);
    // The environment belongs to the whole process, so the variable is removed again for whatever
    // runs next.
    qunsetenv("VW_PROGRAM_DIR");
}

QTEST_GUILESS_MAIN(TestToolkit)
#include "tst_toolkit.moc"
