/*
 * Checks the about dialog on a form fixture that supplies made-up message texts. The first test
 * compares texts and size right after construction, then visibility after show(), because a child
 * of an unshown window is never visible and the hidden-label checks would prove nothing earlier.
 * The second test sends mail and web links to a recorder object in place of the desktop, clicks
 * both labels and closes the dialog by key. Both tests build the fixture before the dialog, which
 * takes its texts from it.
 */
#include "model/ProductConfig.h"
#include "model/bmTranslator.h"
#include "options/interface_About.h"
#include "support/FormFixture.h"

#include <QDesktopServices>
#include <QLabel>
#include <QtTest>

class TUrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> Opened;
public slots:
    // QDesktopServices invokes this by name through the meta-object, so it has to stay a slot with
    // this name and a single QUrl argument.
    void Open(const QUrl &url) { Opened << url; }
};

class TestAbout : public QObject
{
    Q_OBJECT
private slots:
    void textsAndFirstShow();
    void linksAndKeys();
};

static const QMap<QString, QString> Messages{{u"19"_qs, u"Built on %s"_qs},
                                             {u"20"_qs, u"Language: %s"_qs},
                                             {u"21"_qs, u"Translated by %s"_qs},
                                             {u"22"_qs, u"Write to %s"_qs},
                                             {u"23"_qs, u"About %s"_qs}};

void TestAbout::textsAndFirstShow()
{
    // No "S_TRANSLATOR" in this language file.
    TFormFixture fixture({{u"S_TRANSLATORMAIL"_qs, u"translator@example.org"_qs}}, Messages);
    QVERIFY(fixture.Translator->SetLanguage(u"english"_qs));
    Tform_About about;
    QCOMPARE(about.windowTitle(), u"About Vaultwyn 5.3 Server"_qs);
    QCOMPARE(about.size(), QSize(494, 294));
    QCOMPARE(about.l_ProgramName->text(), u"Vaultwyn Server"_qs);
    QCOMPARE(about.l_CodeName->text(), u"Vaultwyn"_qs);
    QCOMPARE(about.l_Version->text(), u"5.3.0.0"_qs);
    QCOMPARE(about.l_BasedOn->text(), u"Built on Vaultwyn 5.3 Server"_qs);
    QCOMPARE(about.l_Language->text(), u"Language: english"_qs);
    QCOMPARE(about.l_Mail->text(), TProductConfig::instance().mailAddress());
    QCOMPARE(about.l_Web->text(), TProductConfig::instance().webAddress());
    // A missing translator name shows up as the not-found text inside message 21; the label is
    // hidden once the window is shown.
    QCOMPARE(about.l_TranslatorName->text(), u"Translated by "_qs + TTranslator::NotFoundText());
    QCOMPARE(about.l_TranslatorMail->text(), u"Write to translator@example.org"_qs);
    QCOMPARE(about.TranslatorMail(), u"translator@example.org"_qs);

    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QVERIFY(about.l_CodeName->isVisible());
    QVERIFY(!about.l_BasedOn->isVisible());
    QVERIFY(!about.l_TranslatorName->isVisible());
    QVERIFY(!about.l_TranslatorMail->isVisible());
    // The caption-coloured label is the background of the whole window.
    QVERIFY(about.l_Welcome->geometry().contains(about.rect()));
}

void TestAbout::linksAndKeys()
{
    TFormFixture fixture({}, Messages);
    TUrlRecorder recorder;
    for (const QString &scheme : {u"mailto"_qs, u"https"_qs, u"http"_qs})
        QDesktopServices::setUrlHandler(scheme, &recorder, "Open");

    // Either key closes the dialog, so each pass starts with a new one and an emptied record.
    for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
        Tform_About about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        recorder.Opened.clear();
        QTest::mouseClick(about.l_Mail, Qt::LeftButton);
        QTest::mouseClick(about.l_Web, Qt::LeftButton);
        QCOMPARE(recorder.Opened.size(), 2);
        QCOMPARE(recorder.Opened[0], QUrl(u"mailto:"_qs + TProductConfig::instance().mailAddress()));
        QCOMPARE(recorder.Opened[1], QUrl(TProductConfig::instance().webAddress()));
        QTest::keyClick(&about, Qt::Key(key));
        QVERIFY(!about.isVisible());
    }
    // The recorder is a local object, so the handlers are removed before it goes out of scope.
    for (const QString &scheme : {u"mailto"_qs, u"https"_qs, u"http"_qs})
        QDesktopServices::unsetUrlHandler(scheme);
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
