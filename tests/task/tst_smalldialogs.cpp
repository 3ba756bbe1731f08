/*
 * Drives the small modal windows, namely the input box, the condition box and the logon window, as
 * a user would, and checks both what they show and what they give back. Tests of modal calls go
 * through DriveModal, which takes one function that opens the window and another that acts on it;
 * results are gathered in local variables and compared once the call has ended. Layout and
 * enabling rules are checked on forms created directly. One shared fixture supplies the texts and
 * interface settings, so a test that changes those settings has to put them back.
 */
#include "support/FormFixture.h"
#include "support/ModalDriver.h"
#include "support/ScriptedPrompts.h"
#include "ui/interface_InputBox.h"
#include "task/interface_Logon.h"
#include "ui/interface_SpecialDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QHelpEvent>
#include <QToolTip>
#include <QtTest>

#include <memory>

namespace {
// Interface texts by identifier. The tests compare some of them with the labels on the forms, so a
// wording changed here must be changed there too.
const QMap<QString, QString> Texts{
    {u"B_OK"_qs, u"OK"_qs},
    {u"B_CANCEL"_qs, u"Cancel"_qs},
    {u"645"_qs, u"Run the engine service under:"_qs},
    {u"646"_qs, u"The local system account"_qs},
    {u"648"_qs, u"The system account cannot reach network folders."_qs},
    {u"649"_qs, u"This account:"_qs},
    {u"651"_qs, u"Domain\\User:"_qs},
};
} // namespace

class TestSmallDialogs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void inputBox_data();
    void inputBox();
    void inputBoxWrapsLongPrompt();
    void conditionKeepsFlagUnlessConfirmed_data();
    void conditionKeepsFlagUnlessConfirmed();
    void conditionLayout_data();
    void conditionLayout();
    void logonRules();
    void logonConfirmed();
    void overrideAnswersInputAndCondition();
    void interfaceFontAndHints();

private:
    // Created before the first test and released after the last, so all tests see the same
    // settings object.
    std::unique_ptr<TFormFixture> m_Fixture;
};

void TestSmallDialogs::initTestCase()
{
    m_Fixture = std::make_unique<TFormFixture>(Texts, QMap<QString, QString>{});
}

void TestSmallDialogs::cleanupTestCase()
{
    m_Fixture.reset();
}

// The edit starts out holding "old". Confirming rows expect the typed text back, while cancel and
// escape expect "old" untouched.
void TestSmallDialogs::inputBox_data()
{
    QTest::addColumn<bool>("password");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("action"); // ok, cancel, enter, escape
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("text");
    QTest::newRow("ok") << false << u"new name"_qs << u"ok"_qs << true << u"new name"_qs;
    QTest::newRow("enter") << false << u"typed"_qs << u"enter"_qs << true << u"typed"_qs;
    // An empty text confirmed with OK returns true, which sets it apart from a cancel.
    QTest::newRow("empty is an answer") << false << QString() << u"ok"_qs << true << QString();
    QTest::newRow("cancel keeps the text") << false << u"typed"_qs << u"cancel"_qs << false << u"old"_qs;
    QTest::newRow("escape keeps the text") << false << u"typed"_qs << u"escape"_qs << false << u"old"_qs;
    QTest::newRow("password ok") << true << u"s3cret"_qs << u"ok"_qs << true << u"s3cret"_qs;
    QTest::newRow("password cancel") << true << u"s3cret"_qs << u"cancel"_qs << false << u"old"_qs;
}

// Opens the box through AskInput and records what it shows before answering. The comparisons come
// after DriveModal because a failing check inside the lambda would leave only the lambda, not the
// test.
void TestSmallDialogs::inputBox()
{
    QFETCH(bool, password);
    QFETCH(QString, typed);
    QFETCH(QString, action);
    QFETCH(bool, result);
    QFETCH(QString, text);

    QString startText, shown, caption, prompt, okText;
    QString value = u"old"_qs;
    bool answered = false;
    if (!DriveModal<Tform_InputBox>(
            "the input box", [&] { answered = AskInput(u"Rename"_qs, u"New name:"_qs, password, value); },
            [&](Tform_InputBox *form) {
                caption = form->windowTitle();
                prompt = form->findChild<QLabel *>(u"l_Prompt"_qs)->text();
                okText = form->findChild<QPushButton *>(u"b_OK"_qs)->text();
                auto *edit = form->findChild<QLineEdit *>(u"e_Input"_qs);
                QVERIFY(edit);
                startText = edit->text();
                // Selecting everything makes the typed keys replace "old" instead of adding to it.
                edit->selectAll();
                // With nothing to type, no key would replace the selection, so the edit is cleared
                // directly.
                if (typed.isEmpty())
                    edit->clear();
                else
                    QTest::keyClicks(edit, typed);
                // displayText gives what is seen on screen, masked for a password, where text
                // would give the real characters. It is read before the answer closes the box.
                shown = edit->displayText();
                if (action == u"ok"_qs)
                    form->findChild<QPushButton *>(u"b_OK"_qs)->click();
                else if (action == u"cancel"_qs)
                    form->findChild<QPushButton *>(u"b_Cancel"_qs)->click();
                else
                    QTest::keyClick(edit, action == u"enter"_qs ? Qt::Key_Return : Qt::Key_Escape);
            }))
        return;
    QCOMPARE(answered, result);
    QCOMPARE(value, text);
    QCOMPARE(caption, u"Rename"_qs);
    QCOMPARE(prompt, u"New name:"_qs);
    QCOMPARE(okText, u"OK"_qs);
    QCOMPARE(startText, u"old"_qs);
    // A password must show one asterisk per character: "s3cret" appears as six of them.
    QCOMPARE(shown, password ? QString(typed.size(), QLatin1Char('*')) : typed);
}

// A prompt longer than the box is wide wraps, and the box grows to show all of it above the edit.
void TestSmallDialogs::inputBoxWrapsLongPrompt()
{
    const QString prompt = u"Type the name of the folder on the server where the backups of this task are kept, "
                           u"as the server's administrator gave it to you:"_qs;
    QString value;
    QRect label, edit, ok, client;
    int needed = 0, line = 0;
    if (!DriveModal<Tform_InputBox>(
            "the input box", [&] { AskInput(u"Folder"_qs, prompt, false, value); },
            [&](Tform_InputBox *form) {
                auto *l = form->findChild<QLabel *>(u"l_Prompt"_qs);
                label = l->geometry();
                // Measures the wrapped text independently at the label's actual width; the 10000
                // is just ample room, so the height comes from the text alone.
                needed = l->fontMetrics().boundingRect(QRect(0, 0, l->width(), 10000), Qt::TextWordWrap, prompt).height();
                line = l->fontMetrics().height();
                edit = form->findChild<QLineEdit *>(u"e_Input"_qs)->geometry();
                ok = form->findChild<QPushButton *>(u"b_OK"_qs)->geometry();
                client = form->rect();
                // Closes the box so that the modal AskInput call can return; the answer does not
                // matter here.
                form->reject();
            }))
        return;
    // The width stays fixed, so a long prompt can gain room only in height.
    QCOMPARE(client.width(), 394);
    // Guards the test itself: a prompt that fitted on one line would let the height check below
    // pass without any wrapping.
    QVERIFY2(needed > line, "the prompt takes more than one line");
    QVERIFY2(label.height() >= needed, qPrintable(u"prompt %1 px high, needs %2"_qs.arg(label.height()).arg(needed)));
    QVERIFY(label.right() < client.width());
    // Top to bottom the order must stay label, edit, button, so a taller prompt has to push the
    // others down.
    QVERIFY(edit.top() >= label.bottom());
    QVERIFY(ok.top() >= edit.bottom());
    QVERIFY(client.contains(ok));
}

// The box is clicked once in every row, so it ends up opposite to initial. Confirming passes that
// on, for example true to false; cancelling leaves the caller's flag at its initial value.
void TestSmallDialogs::conditionKeepsFlagUnlessConfirmed_data()
{
    QTest::addColumn<bool>("initial");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("flag");
    QTest::newRow("ticked, then cancelled") << false << false << false << false;
    QTest::newRow("unticked, then cancelled") << true << false << false << true;
    QTest::newRow("ticked, then confirmed") << false << true << true << true;
    QTest::newRow("unticked, then confirmed") << true << true << true << false;
}

void TestSmallDialogs::conditionKeepsFlagUnlessConfirmed()
{
    QFETCH(bool, initial);
    QFETCH(bool, confirm);
    QFETCH(bool, result);
    QFETCH(bool, flag);
    // Starts as the opposite of what is expected, so the comparison fails if the lambda never
    // recorded the real state.
    bool startState = !initial;
    QString hint;
    bool checked = initial;
    bool answered = false;
    if (!DriveModal<Tform_SpecialDialog>(
            "the condition box",
            [&] {
                answered = AskCondition(u"Vaultwyn 5.3 Server"_qs, u"Delete the selected tasks?"_qs,
                                        u"Delete the backups too"_qs, checked, u"Also deletes the files"_qs);
            },
            [&](Tform_SpecialDialog *w) {
                auto *box = w->findChild<QCheckBox *>(u"cb_Condition"_qs);
                QVERIFY(box);
                startState = box->isChecked();
                hint = box->toolTip();
                box->click(); // the user changes the box either way
                w->findChild<QPushButton *>(confirm ? u"b_OK"_qs : u"b_Cancel"_qs)->click();
            }))
        return;
    QCOMPARE(answered, result);
    QCOMPARE(checked, flag);
    QCOMPARE(startState, initial);
    QCOMPARE(hint, u"Also deletes the files"_qs);
}

// The texts differ in length to exercise the centring, and the empty condition checks that the
// check box keeps its fixed extra width.
void TestSmallDialogs::conditionLayout_data()
{
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("condition");
    QTest::newRow("short") << u"Delete?"_qs << u"Files too"_qs;
    QTest::newRow("odd widths") << u"Delete the selected backups?"_qs << u"Delete the backup files as well"_qs;
    QTest::newRow("empty condition") << u"Sure?"_qs << QString();
}

// Compares the positions set by Prepare without showing the form. Widths are measured with the
// form's own fonts, so the expectations hold for whichever font is in use.
void TestSmallDialogs::conditionLayout()
{
    QFETCH(QString, prompt);
    QFETCH(QString, condition);
    Tform_SpecialDialog form;
    form.Prepare(u"c"_qs, prompt, condition, false, QString());
    QCOMPARE(form.size(), QSize(444, 97));
    const int labelWidth = QFontMetrics(form.l_Prompt->font()).horizontalAdvance(prompt);
    QCOMPARE(form.l_Prompt->width(), labelWidth);
    // Each half is rounded down separately, which matters for odd widths: a label 51 wide belongs
    // at 222 - 25 = 197, whereas (444 - 51) / 2 would give 196.
    QCOMPARE(form.l_Prompt->x(), 444 / 2 - labelWidth / 2);
    // The 25 pixels come on top of the text. An empty condition therefore gives a width of 25 and
    // a left edge of 222 - 12 = 210.
    const int checkWidth = QFontMetrics(form.font()).horizontalAdvance(condition) + 25;
    QCOMPARE(form.cb_Condition->width(), checkWidth);
    QCOMPARE(form.cb_Condition->x(), 444 / 2 - checkWidth / 2);
    QVERIFY(form.b_OK->isDefault());
    // -1 is the value before any answer; the logon tests rely on the same convention.
    QCOMPARE(form.Tag, -1);
}

// Walks one visible form through its states: account without a name, blanks, a real name, then the
// system account and back. The steps build on each other, so their order matters.
void TestSmallDialogs::logonRules()
{
    Tform_Logon form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.size(), QSize(387, 233));
    QCOMPARE(form.l_Logon->text(), u"Run the engine service under:"_qs);
    QCOMPARE(form.l_ID->text(), u"Domain\\User:"_qs);
    QCOMPARE(form.e_Password->echoMode(), QLineEdit::Password);

    // The account choice needs a name; blanks are no name.
    QVERIFY(form.rb_Account->isChecked());
    QVERIFY(!form.rb_System->isChecked());
    QVERIFY(!form.b_OK->isEnabled());
    QVERIFY(!form.l_Warning->isEnabled());
    QVERIFY(form.e_ID->isEnabled() && form.e_Password->isEnabled() && form.l_ID->isEnabled());
    QTest::keyClicks(form.e_ID, u"   "_qs);
    QVERIFY(!form.b_OK->isEnabled());
    QTest::keyClick(form.e_ID, Qt::Key_Return); // Enter does not confirm either
    QVERIFY(form.isVisible());
    // Still -1, so pressing Enter was not taken as a confirmation.
    QCOMPARE(form.Tag, -1);
    QTest::keyClicks(form.e_ID, u"OFFICE\\backup"_qs);
    QVERIFY(form.b_OK->isEnabled());

    // The system account can always be confirmed.
    form.e_ID->clear();
    // The name is emptied first so that OK becoming enabled below can only come from choosing the
    // system account.
    QVERIFY(!form.b_OK->isEnabled());
    // Clicks near the left edge because a radio button reacts only on its indicator and label; the
    // centre of a wide one may lie beyond both.
    QTest::mouseClick(form.rb_System, Qt::LeftButton, {}, QPoint(5, form.rb_System->height() / 2));
    QVERIFY(form.rb_System->isChecked());
    QVERIFY(form.b_OK->isEnabled());
    QVERIFY(form.l_Warning->isEnabled());
    QVERIFY(!form.e_ID->isEnabled() && !form.l_Password->isEnabled() && !form.e_Password->isEnabled());
    QTest::mouseClick(form.rb_Account, Qt::LeftButton, {}, QPoint(5, form.rb_Account->height() / 2));
    // The name is still empty, so returning to the account choice must disable OK again.
    QVERIFY(!form.b_OK->isEnabled());
}

// Confirms one window with Enter in the password edit and another with the OK button. The forms
// are local variables that outlive exec, which is why their answers can be read afterwards.
void TestSmallDialogs::logonConfirmed()
{
    Tform_Logon form;
    if (!DriveModal<Tform_Logon>("the logon window", [&] { form.exec(); }, [](Tform_Logon *w) {
            QTest::keyClicks(w->e_ID, u"OFFICE\\backup"_qs);
            QTest::keyClicks(w->e_Password, u"pw"_qs);
            QTest::keyClick(w->e_Password, Qt::Key_Return);
        }))
        return;
    // Both ways of confirming must move Tag from -1 to this value.
    QCOMPARE(form.Tag, 8080);
    QVERIFY(!form.SystemAccount());
    QCOMPARE(form.AccountName(), u"OFFICE\\backup"_qs);
    QCOMPARE(form.Password(), u"pw"_qs);

    Tform_Logon system;
    if (!DriveModal<Tform_Logon>("the logon window", [&] { system.exec(); }, [](Tform_Logon *w) {
            w->rb_System->click();
            w->b_OK->click();
        }))
        return;
    QCOMPARE(system.Tag, 8080);
    QVERIFY(system.SystemAccount());
    // With the system account chosen, no account name is reported.
    QCOMPARE(system.AccountName(), QString());
}

// Queued answers stand in for the windows, so AskInput and AskCondition are called directly,
// without DriveModal.
void TestSmallDialogs::overrideAnswersInputAndCondition()
{
    TScriptedPrompts prompts;
    prompts.QueueInput(true, u"typed"_qs);
    // Queues a refusal along with a ticked box. The caller's flag must stay false below, as a tick
    // counts only when the question is confirmed.
    prompts.QueueCondition(false, true);
    QString text = u"old"_qs;
    QVERIFY(AskInput(u"c"_qs, u"p"_qs, true, text));
    QCOMPARE(text, u"typed"_qs);
    bool checked = false;
    QVERIFY(!AskCondition(u"c"_qs, u"Delete?"_qs, u"files"_qs, checked, u"h"_qs));
    QVERIFY(!checked);
    // Both questions are recorded in the order asked: the input first, the condition last.
    QCOMPARE(prompts.Records().size(), 2);
    QVERIFY(prompts.Records().first().Flag); // asked as a password
    QCOMPARE(prompts.Records().last().Extra, u"files"_qs);
}

// Runs once with hints on and once with them off. The settings are changed before the form is
// constructed, and the edit's font is checked as well, to show that the size reaches child
// controls.
void TestSmallDialogs::interfaceFontAndHints()
{
    for (bool hints : {true, false}) {
        m_Fixture->UISettings->ShowHints = hints;
        m_Fixture->UISettings->FontName = u"Courier New"_qs;
        m_Fixture->UISettings->FontSize = 11;
        Tform_Logon form;
        QCOMPARE(form.font().family(), u"Courier New"_qs);
        QCOMPARE(form.e_ID->font().pointSize(), 11);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Clears any tooltip left over, so its visibility below depends only on the event sent
        // next.
        QToolTip::hideText();
        const QPoint at(5, 5);
        // Sends the tooltip request directly, which avoids moving the mouse and waiting for the
        // hover delay.
        QHelpEvent help(QEvent::ToolTip, at, form.rb_System->mapToGlobal(at));
        QApplication::sendEvent(form.rb_System, &help);
        QCOMPARE(QToolTip::isVisible(), hints);
        QToolTip::hideText();
    }
    // The settings belong to the shared fixture, so they are reset to keep the font and hint
    // changes from outlasting this test.
    m_Fixture->UISettings->ResetInterfaceSettings();
}

QTEST_MAIN(TestSmallDialogs)
#include "tst_smalldialogs.moc"
