/*
 * Checks how TTranslator finds a text: first in the files of the chosen language, then in the
 * english base files, and in the end as the fixed text "String not found". Qt Test calls init()
 * before each test function and again for each data row, so a test may add, replace or delete
 * language files without disturbing another. A test builds a translator on that folder, or on one
 * that does not exist, and compares its answers with the lines init() wrote.
 */
#include "model/TextFile.h"
#include "model/bmTranslator.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

class TestTranslator : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void lookupFallsBack_data();
    void lookupFallsBack();
    void englishInAnyCaseReadsOnlyBaseFiles();
    void missingFilesGiveNotFound();
    void languageNameStaysInFolder();
    void unreadableFileIsReported();
    void shellErrorMessage_data();
    void shellErrorMessage();

private:
    // A failed check in here is recorded but leaves only this helper, so the calling function
    // still runs on to its next line.
    void write(const QString &name, const QStringList &lines);
    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_dir;
};

void TestTranslator::write(const QString &name, const QStringList &lines)
{
    QVERIFY(WriteTextFile(QDir(m_dir).filePath(name), lines));
}

void TestTranslator::init()
{
    // The new folder is made first; the assignment then destroys the previous QTemporaryDir, which
    // deletes its folder from disk.
    m_tmp = std::make_unique<QTemporaryDir>();
    qputenv("VW_IPC_DIR", m_tmp->filePath(u"ipc"_qs).toLocal8Bit());
    m_dir = m_tmp->filePath(u"Languages"_qs);
    QDir().mkpath(m_dir);
    // Number 95 stands in both the .kui and the .kms file with different texts, so a result shows
    // which of the two lists answered.
    write(u"english.kui"_qs, {u"B_OK=OK"_qs, u"95=Interface 95"_qs, u"477=Base 477"_qs, u"1=Base one"_qs, u"no equals sign"_qs});
    // The texts of 197 and 192 are the ones shellErrorMessage expects for unknown codes and for
    // code 2.
    write(u"english.kms"_qs, {u"95=Message 95"_qs, u"477=Base message 477"_qs, u"S_YES=Yes"_qs,
                              u"197=Unknown error"_qs, u"192=File not found"_qs});
    // Holds one case per line: an empty text, a repeated id and an ordinary override. It has no
    // 95, so that number must come from the base.
    write(u"german.kui"_qs, {u"477="_qs, u"1=Eins"_qs, u"1=Zweite Zeile"_qs, u"B_OK=Gut"_qs});
    write(u"german.kms"_qs, {u"95=Meldung 95"_qs});
}

void TestTranslator::lookupFallsBack_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("message");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("text");
    QTest::newRow("base interface text") << u"english"_qs << false << u"95"_qs << u"Interface 95"_qs;
    QTest::newRow("base message with same number") << u"english"_qs << true << u"95"_qs << u"Message 95"_qs;
    QTest::newRow("lower-case symbolic id") << u"english"_qs << false << u"b_ok"_qs << u"OK"_qs;
    QTest::newRow("chosen text wins") << u"german"_qs << false << u"B_OK"_qs << u"Gut"_qs;
    QTest::newRow("first line wins") << u"german"_qs << false << u"1"_qs << u"Eins"_qs;
    // The german line "477=" is present but has no text, which counts the same as a missing line.
    QTest::newRow("empty chosen text falls back") << u"german"_qs << false << u"477"_qs << u"Base 477"_qs;
    QTest::newRow("chosen message") << u"german"_qs << true << u"95"_qs << u"Meldung 95"_qs;
    QTest::newRow("message missing in chosen") << u"german"_qs << true << u"S_YES"_qs << u"Yes"_qs;
    QTest::newRow("interface text missing everywhere") << u"german"_qs << false << u"9999"_qs << u"String not found"_qs;
    QTest::newRow("message missing everywhere") << u"german"_qs << true << u"9999"_qs << u"String not found"_qs;
    QTest::newRow("line without equals sign") << u"english"_qs << false << u"no equals sign"_qs << u"String not found"_qs;
    // SetLanguage must return true here as well: a language without files is no error, it just
    // leaves everything to the base.
    QTest::newRow("language without files") << u"french"_qs << false << u"95"_qs << u"Interface 95"_qs;
}

void TestTranslator::lookupFallsBack()
{
    QFETCH(QString, language);
    QFETCH(bool, message);
    QFETCH(QString, id);
    QFETCH(QString, text);
    TTranslator t(m_dir, QString());
    QVERIFY2(t.CreateError().isEmpty(), qPrintable(t.CreateError()));
    QVERIFY(t.SetLanguage(language));
    QCOMPARE(message ? t.Message(id) : t.InterfaceText(id), text);
}

void TestTranslator::englishInAnyCaseReadsOnlyBaseFiles()
{
    // Needs a file system that tells upper from lower case. Elsewhere this write would replace
    // english.kui and the comparison of 95 below would fail.
    write(u"ENGLISH.kui"_qs, {u"95=Must not be read"_qs});
    TTranslator t(m_dir, QString());
    // German comes first so that the switch has something to clear: 1 must go from "Eins" back to
    // "Base one".
    QVERIFY(t.SetLanguage(u"german"_qs));
    QCOMPARE(t.InterfaceText(1), u"Eins"_qs);
    QVERIFY(t.SetLanguage(u"ENGLISH"_qs));
    // The name is kept as it was given, although it is matched without regard to case.
    QCOMPARE(t.Language(), u"ENGLISH"_qs);
    QCOMPARE(t.InterfaceText(95), u"Interface 95"_qs);
    QCOMPARE(t.InterfaceText(1), u"Base one"_qs);
    QCOMPARE(t.Message(95), u"Message 95"_qs);
}

void TestTranslator::missingFilesGiveNotFound()
{
    TTranslator t(m_tmp->filePath(u"nowhere"_qs), QString());
    QVERIFY(t.CreateError().isEmpty());
    QCOMPARE(t.InterfaceText(u"B_OK"_qs), u"String not found"_qs);
    QCOMPARE(t.Message(95), u"String not found"_qs);
}

void TestTranslator::languageNameStaysInFolder()
{
    // A language file outside the Languages folder is never read.
    QVERIFY(WriteTextFile(m_tmp->filePath(u"evil.kui"_qs), {u"95=Outside"_qs}));
    TTranslator t(m_dir, QString());
    // The call succeeds, but the name finds no file. Joined plainly to the folder, "../evil" would
    // reach the file written above and give "Outside".
    QVERIFY(t.SetLanguage(u"../evil"_qs));
    QCOMPARE(t.InterfaceText(95), u"Interface 95"_qs);
}

void TestTranslator::unreadableFileIsReported()
{
    QDir(m_dir).mkdir(u"broken.kms"_qs); // exists but cannot be read as a file
    TTranslator t(m_dir, QString());
    // Loads "Meldung 95" first, so the comparison after the failed switch shows that no german
    // text is left over.
    QVERIFY(t.SetLanguage(u"german"_qs));
    QString error;
    QVERIFY(!t.SetLanguage(u"broken"_qs, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(t.Message(95), u"Message 95"_qs); // the chosen lists were emptied, the base stays

    // The file has to go first, because mkdir() fails while something of the same name exists.
    QDir(m_dir).remove(u"english.kui"_qs);
    QDir(m_dir).mkdir(u"english.kui"_qs);
    TTranslator broken(m_dir, QString());
    QVERIFY(!broken.CreateError().isEmpty());
}

void TestTranslator::shellErrorMessage_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("file not found") << 2 << u"File not found"_qs;
    QTest::newRow("success code 33") << 33 << u"Unknown error"_qs;
    QTest::newRow("negative") << -1 << u"Unknown error"_qs;
    // Code 5 is recognised, so its own missing text is reported as not found instead of falling
    // back to "Unknown error".
    QTest::newRow("known code without text") << 5 << u"String not found"_qs;
}

void TestTranslator::shellErrorMessage()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    TTranslator t(m_dir, QString());
    QCOMPARE(t.ShellErrorMessage(code), text);
}

QTEST_GUILESS_MAIN(TestTranslator)
#include "tst_translator.moc"
