// The translator: English and a translation side by side, the state of every text, the
// placeholder check, and saving in the program's format.
#include "LanguagePair.h"
#include "TranslatorWindow.h"
#include "model/TextFile.h"
#include "model/bmTranslator.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Writes through the program's own WriteTextFile(), so the fixtures have the same encoding and
// line ends as real language files. It returns void because QVERIFY2 leaves the function with a
// plain return.
void writeLines(const QString &path, const QStringList &lines)
{
    QString error;
    QVERIFY2(WriteTextFile(path, lines, &error), qPrintable(error));
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A row is identified by set and identifier together. The identifier is compared exactly, so the
// test has to use the spelling the row carries, "B_OK" and not "b_ok". Gives null when no row
// matches.
const TLanguagePair::Row *find(const TLanguagePair &pair, TLanguagePair::Set set, const QString &id)
{
    for (const auto &r : pair.Rows())
        if (r.set == set && r.id == id)
            return &r;
    return nullptr;
}

} // namespace

// Works on a small English and German pair of files that init() writes afresh for each run. The
// tests go from the placeholder comparison through loading, editing and saving a TLanguagePair to
// the window built on it, and read the saved files back.
class TestLangEditor : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    QString m_folder;

private slots:
    void init();
    void placeholders_data();
    void placeholders();
    void statesAndSave();
    void refusesNames_data();
    void refusesNames();
    void window();
};

void TestLangEditor::init()
{
    // The folder is named after the running test function and emptied first, because init() also
    // runs between the data rows of one test.
    m_folder = m_tmp.path() + u'/' + QString::fromLatin1(QTest::currentTestFunction());
    QDir(m_folder).removeRecursively();
    QDir().mkpath(m_folder);
    // The German file below differs from this one on purpose: 2 lacks its %s, B_OK is written in
    // lower case, 3 is absent and 99 has no English text. In the messages, 11 is present but
    // empty.
    writeLines(m_folder + u"/english.kui"_qs, {u"1=&Open"_qs, u"2=Hello %s"_qs, u"B_OK=OK"_qs, u"3=Plain"_qs});
    writeLines(m_folder + u"/english.kms"_qs, {u"10=%d files in %s"_qs, u"11=Done"_qs});
    writeLines(m_folder + u"/deutsch.kui"_qs, {u"1=Ö&ffnen"_qs, u"2=Hallo"_qs, u"b_ok=OK"_qs, u"99=Alt"_qs});
    writeLines(m_folder + u"/deutsch.kms"_qs, {u"10=%d Dateien in %s"_qs, u"11="_qs});
}

void TestLangEditor::placeholders_data()
{
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("translation");
    QTest::addColumn<bool>("match");
    QTest::newRow("same") << u"%d of %s"_qs << u"%d von %s"_qs << true;
    // English takes a text as argument 0 and a number as argument 1. The translation names them by
    // index, %1:d and %0:s, so the same arguments get the same kinds although their order is
    // reversed.
    QTest::newRow("reordered by index") << u"%s: %d"_qs << u"%1:d - %0:s"_qs << true;
    QTest::newRow("missing") << u"Hello %s"_qs << u"Hallo"_qs << false;
    QTest::newRow("other kind") << u"%d files"_qs << u"%s Dateien"_qs << false;
    QTest::newRow("extra") << u"Done"_qs << u"Fertig %s"_qs << false;
    // A doubled percent sign stands for the character and takes no argument.
    QTest::newRow("percent sign") << u"50 %%"_qs << u"50 %%"_qs << true;
    // Just the kind, f, has to agree; width 8 and precision 1 against 2 make no difference.
    QTest::newRow("width and precision") << u"%.2f MB"_qs << u"%8.1f MB"_qs << true;
}

void TestLangEditor::placeholders()
{
    QFETCH(QString, english);
    QFETCH(QString, translation);
    QFETCH(bool, match);
    QCOMPARE(TLanguagePair::PlaceholdersMatch(english, translation), match);
}

void TestLangEditor::statesAndSave()
{
    TLanguagePair pair;
    QString error;
    QVERIFY2(pair.Load(m_folder, u"deutsch"_qs, &error), qPrintable(error));
    using P = TLanguagePair;
    QCOMPARE(P::StateOf(*find(pair, P::Interface, u"1"_qs)), P::Translated);
    QCOMPARE(P::StateOf(*find(pair, P::Interface, u"2"_qs)), P::PlaceholdersDiffer);
    QCOMPARE(P::StateOf(*find(pair, P::Interface, u"B_OK"_qs)), P::Translated); // found without regard to case
    QCOMPARE(P::StateOf(*find(pair, P::Interface, u"3"_qs)), P::Missing);
    QCOMPARE(P::StateOf(*find(pair, P::Interface, u"99"_qs)), P::NotInEnglish);
    QCOMPARE(P::StateOf(*find(pair, P::Messages, u"10"_qs)), P::Translated);
    QCOMPARE(P::StateOf(*find(pair, P::Messages, u"11"_qs)), P::Missing); // an empty text is missing
    QVERIFY(!pair.IsModified());

    // The loop changes the rows in place through the reference. Testing the identifier alone is
    // enough here, since 3 occurs just in the interface texts and 11 just in the messages.
    for (auto &r : pair.Rows()) {
        if (r.id == u"3"_qs)
            r.translation = u"Einfach"_qs;
        // A language file holds one text per line, so the break must not reach the file: the saved
        // line reads "11=Fertig zwei Zeilen".
        if (r.id == u"11"_qs)
            r.translation = u"Fertig\nzwei Zeilen"_qs;
    }
    QCOMPARE(P::StateOf(*find(pair, P::Interface, u"3"_qs)), P::Changed);
    QVERIFY(pair.IsModified());
    QVERIFY2(pair.Save(&error), qPrintable(error));
    QVERIFY(!pair.IsModified());
    // The program's format: UTF-16 LE with its mark, CR LF after every line; English's order
    // and identifiers, then the texts English does not have.
    const QByteArray kui = readFile(m_folder + u"/deutsch.kui"_qs);
    QVERIFY(kui.startsWith("\xFF\xFE"));
    QStringList lines = DecodeTextLines(kui);
    QCOMPARE(lines, (QStringList{u"1=Ö&ffnen"_qs, u"2=Hallo"_qs, u"B_OK=OK"_qs, u"3=Einfach"_qs, u"99=Alt"_qs}));
    // The length is given because the bytes contain zeros; without it the array would end after
    // "\r".
    QVERIFY(kui.endsWith(QByteArray("\r\0\n\0", 4)));
    QCOMPARE(DecodeTextLines(readFile(m_folder + u"/deutsch.kms"_qs)),
             (QStringList{u"10=%d Dateien in %s"_qs, u"11=Fertig zwei Zeilen"_qs}));
    // Other users get neither read nor write access to the saved file.
    QCOMPARE((QFileInfo(m_folder + u"/deutsch.kui"_qs).permissions() & (QFile::ReadOther | QFile::WriteOther)).toInt(), 0);
    // And the program reads it.
    TTranslator translator(m_folder + u'/', m_folder + u'/');
    QVERIFY(translator.SetLanguage(u"deutsch"_qs));
    QCOMPARE(translator.InterfaceText(3), u"Einfach"_qs);
    QCOMPARE(translator.Message(11), u"Fertig zwei Zeilen"_qs);

    // A language without files yet: every English text is missing.
    QVERIFY(pair.Load(m_folder, u"neu"_qs, &error));
    // The second Load() has to replace the rows of the first: any German text left over would show
    // up here with another state.
    for (const auto &r : pair.Rows())
        QCOMPARE(P::StateOf(r), P::Missing);
}

void TestLangEditor::refusesNames_data()
{
    QTest::addColumn<QString>("name");
    // The capital letter shows that the English original is recognised without regard to case.
    QTest::newRow("english") << u"English"_qs;
    // The name becomes part of a file name, and this one would lead out of the folder.
    QTest::newRow("path") << u"../deutsch"_qs;
    QTest::newRow("hidden") << u".x"_qs;
    QTest::newRow("empty") << QString();
}

void TestLangEditor::refusesNames()
{
    QFETCH(QString, name);
    TLanguagePair pair;
    QString error;
    QVERIFY(!pair.Load(m_folder, name, &error));
    QVERIFY(!error.isEmpty());
}

void TestLangEditor::window()
{
    // The window takes its own captions from the language files of the built program, while it
    // edits the fixtures in m_folder.
    const QString program = QString::fromUtf8(VW_BIN_DIR) + u'/';
    TTranslator translator(program + u"Languages/"_qs, program);
    Tform_Translator w(translator, m_folder);
    w.show();
    auto *languages = w.findChild<QComboBox *>(u"cb_Language"_qs);
    QCOMPARE(languages->findText(u"deutsch"_qs), 0);
    // English is the source of the comparison and is not offered as a translation.
    QCOMPARE(languages->findText(u"english"_qs), -1);
    w.findChild<QPushButton *>(u"b_Load"_qs)->click();
    auto *table = w.findChild<QTableWidget *>(u"tv_Texts"_qs);
    // Five interface rows (1, 2, B_OK, 3 and 99) and two messages (10 and 11).
    QCOMPARE(table->rowCount(), 7);
    // Looks a row up by the identifier in column 1. Column 3 holds the translation, column 4 the
    // text of its state.
    auto rowOf = [&](const QString &id) {
        for (int i = 0; i < table->rowCount(); ++i)
            if (table->item(i, 1)->text() == id)
                return i;
        return -1;
    };
    // Message 732 is shown for differing placeholders, 730 for a missing text, 733 for one that
    // English does not have, and 731 further down for a changed one.
    QCOMPARE(table->item(rowOf(u"2"_qs), 4)->text(), translator.Message(732));
    QCOMPARE(table->item(rowOf(u"3"_qs), 4)->text(), translator.Message(730));
    QCOMPARE(table->item(rowOf(u"99"_qs), 4)->text(), translator.Message(733));

    // Only the texts to check.
    w.findChild<QComboBox *>(u"cb_Filter"_qs)->setCurrentIndex(1);
    // Text 1 is translated and drops out of the filtered view; text 2 still has the wrong
    // placeholders and stays.
    QVERIFY(table->isRowHidden(rowOf(u"1"_qs)));
    QVERIFY(!table->isRowHidden(rowOf(u"2"_qs)));

    // Fixing the placeholder makes the text a changed one; saving writes it.
    table->item(rowOf(u"2"_qs), 3)->setText(u"Hallo %s"_qs);
    QCOMPARE(table->item(rowOf(u"2"_qs), 4)->text(), translator.Message(731));
    // The missing ones are 3 and 11, the changed one is 2. It no longer counts among those with
    // differing placeholders, hence the 0.
    QVERIFY(w.findChild<QLabel *>(u"l_Status"_qs)->text().startsWith(u"2 texts missing, 1 changed, 0 with"_qs));
    const QString shots = QDir::cleanPath(QString::fromUtf8(VW_BIN_DIR) + u"/../screenshots"_qs);
    QDir().mkpath(shots);
    QVERIFY(w.grab().save(shots + u"/translator.png"_qs));
    w.findChild<QPushButton *>(u"b_Save"_qs)->click();
    QVERIFY(DecodeTextLines(readFile(m_folder + u"/deutsch.kui"_qs)).contains(u"2=Hallo %s"_qs));
    // After saving, the text is simply translated, and that state is shown as an empty cell.
    QCOMPARE(table->item(rowOf(u"2"_qs), 4)->text(), QString());
}

// The window test needs a full QApplication, not just a core one.
QTEST_MAIN(TestLangEditor)
#include "tst_langeditor.moc"
