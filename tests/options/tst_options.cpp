// The options dialog on a program folder of its own: every control of the ten pages by name,
// caption and hint, each setting through the dialog into the settings objects and their files,
// the validation rules, the editable lists, and what the dialog changes outside both files (run
// entries under redirected autostart folders, the flag file, the manifest).

#include "OptionsFixture.h"

#include "model/CommaText.h"
#include "model/Conversions.h"
#include "model/KesCommonW.h"
#include "model/TextFile.h"
#include "model/TextFormat.h"
#include "ui/OwnerDrawList.h"
#include "model/bmConstants.h"
#include "options/OptionsPages.h"
#include "platform/Autostart.h"
#include "options/interface_Tester.h"
#include "support/ModalDriver.h"
#include "support/ScriptedPrompts.h"
#include "ui/ControlTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QtTest>

using vw::ui::TControlKind;
using vw::ui::TControlSpec;

namespace {

// The line of a settings file for a key, or a null string.
QString FileValue(const QString &file, const QString &key)
{
    QStringList lines;
    if (!ReadTextFile(file, lines))
        return {};
    for (const QString &l : lines)
        if (l.section(u'=', 0, 0).compare(key, Qt::CaseInsensitive) == 0)
            return l.section(u'=', 1);
    return {};
}

// Makes the mail page valid, so that a change elsewhere passes validation.
void FillMail(Tform_Options &form)
{
    form.Control<QLineEdit>("e_SMTPSendersAddress")->setText(u"backup@example.net"_qs);
    form.Control<QLineEdit>("e_SMTPServerHost")->setText(u"127.0.0.1"_qs);
    auto *list = form.Control<QListWidget>("lb_SMTPTo");
    if (list->count() == 0)
        list->addItem(u"admin@example.net"_qs);
}

} // namespace

class TestOptions : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void controls_data();
    void controls();
    void roundTrip_data();
    void roundTrip();
    void validation_data();
    void validation();
    void speedSwitchedOff();
    void language();
    void cancelLeavesSettings();
    void editableLists();
    void mailTest();
    void enablingRules();
    void runEntries_data();
    void runEntries();
    void flagFileAndManifest();

private:
    std::unique_ptr<TOptionsFixture> m_fx;
    std::unique_ptr<TScriptedPrompts> m_prompts;
};

void TestOptions::init()
{
    m_fx = std::make_unique<TOptionsFixture>();
    m_prompts = std::make_unique<TScriptedPrompts>();
}

void TestOptions::cleanup()
{
    m_prompts.reset();
    m_fx.reset();
}

// ---- every control: its page, caption and hint ------------------------------------------------

void TestOptions::controls_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");
    for (int page = 0; page < vw::options::OptionsPageCount; ++page)
        for (const TControlSpec &c : vw::options::OptionsPageTable(page))
            QTest::newRow(c.Name) << page << QString::fromLatin1(c.Name) << QString::fromLatin1(c.Caption)
                                  << QString::fromLatin1(c.Hint);
}

void TestOptions::controls()
{
    QFETCH(int, page);
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, hint);
    auto form = m_fx->Open();
    QWidget *w = form->findChild<QWidget *>(name);
    QVERIFY2(w, qPrintable(name));
    QVERIFY(form->PageControl()->widget(page)->isAncestorOf(w));
    const TTranslator &texts = *m_fx->Translator;
    if (!caption.isEmpty()) {
        const QString expected = texts.InterfaceText(caption);
        QVERIFY(expected != TTranslator::NotFoundText());
        if (name == u"l_ZipLevel"_qs || name == u"l_SQLRecovery"_qs)
            QCOMPARE(vw::ui::CaptionOf(w), FormatText(expected, {form->Control<QSlider>(name == u"l_ZipLevel"_qs
                                                                                            ? "tb_ZipLevel"
                                                                                            : "tb_SQXRecoveryData")
                                                                   ->value()}));
        else
            QCOMPARE(vw::ui::CaptionOf(w), expected);
    }
    if (!hint.isEmpty()) {
        QVERIFY(texts.InterfaceText(hint) != TTranslator::NotFoundText());
        QCOMPARE(vw::ui::HintOf(w), texts.InterfaceText(hint));
    }
}

// ---- every setting through the dialog into its file -----------------------------------------

void TestOptions::roundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("field");
    for (int page = 0; page < vw::options::OptionsPageCount; ++page)
        for (const TControlSpec &c : vw::options::OptionsPageTable(page))
            if (*c.Field)
                QTest::newRow(c.Name) << QString::fromLatin1(c.Name) << QString::fromLatin1(c.Field);
}

void TestOptions::roundTrip()
{
    QFETCH(QString, name);
    QFETCH(QString, field);
    const vw::options::TOptionsField f = vw::options::ParseOptionsField(field.toLatin1().constData());
    QVERIFY(f.Valid);
    auto form = m_fx->Open();
    FillMail(*form);
    QObject *o = form->findChild<QObject *>(name);
    QVERIFY(o);

    // A value the control did not hold, and the text the file must then hold.
    QVariant expected;
    QString fileText;
    if (auto *cb = qobject_cast<QCheckBox *>(o)) {
        const bool on = !cb->isChecked();
        cb->setChecked(on);
        expected = on;
        fileText = field == u"E|SMTP Authentication"_qs ? QString::number(on ? 1 : 0) : BoolToText(on);
        if (field == u"E|SMTP Authentication"_qs)
            expected = on ? 1 : 0;
    } else if (auto *e = qobject_cast<QLineEdit *>(o)) {
        QString text = f.Fallback ? u"4321"_qs : u"Changed, \"text\""_qs;
        if (name == u"e_Temp"_qs)
            text = m_fx->Root() + u"new temp/"_qs;
        if (name == u"e_DTFormat"_qs)
            text = u"yyyy mm dd"_qs;
        e->setText(text);
        if (name == u"e_Password"_qs)
            form->Control<QLineEdit>("e_PasswordRe")->setText(text);
        expected = f.Fallback ? QVariant(4321) : QVariant(text);
        fileText = text;
        if (e->echoMode() == QLineEdit::Password)
            fileText.clear(); // stored encrypted: compared after reading the file back
    } else if (auto *box = qobject_cast<QComboBox *>(o)) {
        const int index = (box->currentIndex() + 1) % box->count();
        box->setCurrentIndex(index);
        expected = index;
        fileText = QString::number(index);
    } else if (auto *slider = qobject_cast<QSlider *>(o)) {
        const int value = slider->value() == slider->maximum() ? slider->minimum() : slider->value() + 1;
        slider->setValue(value);
        expected = value;
        fileText = QString::number(value);
    } else if (auto *list = qobject_cast<QListWidget *>(o)) {
        list->clear();
        list->addItems({u" .txt"_qs, u"a,b"_qs});
        expected = ToCommaText({u" .txt"_qs, u"a,b"_qs});
        fileText = expected.toString();
    } else if (auto *time = qobject_cast<QTimeEdit *>(o)) {
        time->setTime(QTime(13, 45, 10));
    } else {
        QFAIL("no way to change this control");
    }

    form->b_OK->click();
    QVERIFY2(m_prompts->Records().isEmpty(), qPrintable(m_prompts->Records().value(0).Text));
    QCOMPARE(form->Tag, Forms::OkMarker);

    // What the main window then does: both files written, read back by new objects.
    QVERIFY(m_fx->Settings->SaveSettings(false));
    QVERIFY(m_fx->UI->SaveInterfaceSettings(false));
    const QString file = f.Engine ? m_fx->Settings->FilePath() : m_fx->UI->InterfaceSettingsPath();
    if (!fileText.isNull() && !fileText.isEmpty())
        QCOMPARE(FileValue(file, f.Key), fileText);
    TSettings engine(m_fx->Program + u"Settings/"_qs, m_fx->Program + u"DB/"_qs, m_fx->Program);
    QVERIFY(engine.LoadSettings());
    TUISettings ui(m_fx->Program + u"Settings/"_qs, m_fx->Program, 1024, 768, u"tester"_qs);
    QVERIFY(ui.LoadInterfaceSettings());
    const QVariant stored =
        f.Engine ? vw::options::EngineValue(engine, f.Key) : vw::options::InterfaceValue(ui, f.Key);
    if (qobject_cast<QTimeEdit *>(o))
        QCOMPARE(DoubleToDateTime(stored.toDouble()).time(), QTime(13, 45, 10));
    else
        QCOMPARE(stored, expected);
}

// ---- validation -------------------------------------------------------------------------------

void TestOptions::validation_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("message"); // 0: passes; -1: the fixed text for an empty folder
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("focus");
    QTest::newRow("empty temporary folder") << "e_Temp=" << -1 << 0 << "e_Temp";
    QTest::newRow("temporary folder under a file") << "e_Temp=/dev/null/vw" << 151 << 0 << "e_Temp";
    QTest::newRow("short temporary folder counts as created") << "e_Temp=ab" << 0 << 0 << "";
    QTest::newRow("no sender") << "mail;e_SMTPSendersAddress=" << 139 << 2 << "e_SMTPSendersAddress";
    QTest::newRow("no host") << "mail;e_SMTPServerHost=" << 140 << 2 << "e_SMTPServerHost";
    QTest::newRow("port of letters") << "mail;e_SMTPPort=abc" << 141 << 2 << "e_SMTPPort";
    QTest::newRow("no recipient") << "mail;nolist" << 142 << 2 << "lb_SMTPTo";
    QTest::newRow("mail without log passes") << "mail;cb_Log=0;e_SMTPSendersAddress=;e_SMTPPort=abc" << 0 << 0 << "";
    QTest::newRow("passwords differ") << "cb_ProtectUI=1;e_Password=one;e_PasswordRe=One" << 17 << 4 << "e_Password";
    QTest::newRow("passwords differ unprotected") << "cb_ProtectUI=0;e_Password=one;e_PasswordRe=two" << 0 << 0 << "";
    QTest::newRow("hint pause") << "e_HintPause=5s" << 133 << 5 << "e_HintPause";
    QTest::newRow("read time-out") << "e_TCPRead=x" << 148 << 8 << "e_TCPRead";
    QTest::newRow("connection time-out") << "e_TCPConnection=1.5" << 148 << 8 << "e_TCPConnection";
    QTest::newRow("date format") << "e_DTFormat=hh:nn" << 238 << 8 << "e_DTFormat";
    QTest::newRow("empty date format") << "e_DTFormat=" << 238 << 8 << "e_DTFormat";
    QTest::newRow("copy buffer") << "e_CopyBuffer=big" << 248 << 8 << "e_CopyBuffer";
    QTest::newRow("speed while limited") << "cb_Limit=1;e_Speed=fast" << 415 << 3 << "e_Speed";
}

void TestOptions::validation()
{
    QFETCH(QString, setup);
    QFETCH(int, message);
    QFETCH(int, page);
    QFETCH(QString, focus);
    auto form = m_fx->Open();
    form->ShowPage(7);
    for (const QString &step : setup.split(u';')) {
        if (step == u"mail"_qs) {
            form->Control<QCheckBox>("cb_Log")->setChecked(true);
            form->Control<QCheckBox>("cb_MailLog")->setChecked(true);
            FillMail(*form);
        } else if (step == u"nolist"_qs) {
            form->Control<QListWidget>("lb_SMTPTo")->clear();
        } else {
            const QString name = step.section(u'=', 0, 0), value = step.section(u'=', 1);
            QObject *o = form->findChild<QObject *>(name);
            QVERIFY2(o, qPrintable(name));
            if (auto *cb = qobject_cast<QCheckBox *>(o))
                cb->setChecked(value == u"1"_qs);
            else
                qobject_cast<QLineEdit *>(o)->setText(value);
        }
    }
    // The enabling rules follow the boxes, as after clicks.
    for (const char *box : {"cb_Limit", "cb_Log", "cb_ProtectUI"})
        emit form->Control<QCheckBox>(box)->clicked();
    form->b_OK->click();
    const auto infos = m_prompts->Records(TScriptedPrompts::InfoPrompt);
    if (message == 0) {
        QVERIFY2(infos.isEmpty(), qPrintable(infos.value(0).Text));
        QCOMPARE(form->Tag, Forms::OkMarker);
        return;
    }
    QCOMPARE(infos.size(), 1);
    QCOMPARE(infos[0].Caption, QString::fromUtf16(bm::ProductTitle));
    if (message < 0) {
        QCOMPARE(infos[0].Text, u"Unable to create directory"_qs);
        QCOMPARE(form->CurrentPage(), 7); // stays on the page shown
    } else {
        const QString text = m_fx->Translator->Message(message);
        QVERIFY(infos[0].Text.startsWith(text.left(text.indexOf(u'%'))));
        QCOMPARE(form->CurrentPage(), page);
        QCOMPARE(form->lb_Menu->currentRow(), page);
    }
    QVERIFY(form->isVisible());
    QCOMPARE(form->Tag, Forms::NoMarker);
    QCOMPARE(form->focusWidget() ? form->focusWidget()->objectName() : QString(), focus);
}

void TestOptions::speedSwitchedOff()
{
    auto form = m_fx->Open();
    form->Control<QCheckBox>("cb_Limit")->setChecked(false);
    emit form->Control<QCheckBox>("cb_Limit")->clicked();
    form->Control<QLineEdit>("e_Speed")->setText(u"fast"_qs);
    form->b_OK->click();
    QVERIFY2(m_prompts->Records().isEmpty(), qPrintable(QString::number(m_prompts->Records().value(0).Kind) + m_prompts->Records().value(0).Caption));
    QVERIFY(form->isVisible());
    QCOMPARE(form->Control<QLineEdit>("e_Speed")->text(), u"28672"_qs);
    m_fx->Settings->SetMaxFTPSpeed(1);
    form->b_OK->click();
    QCOMPARE(form->Tag, Forms::OkMarker);
    QCOMPARE(m_fx->Settings->GetMaxFTPSpeed(), 28672);
}

void TestOptions::language()
{
    // The hidden list: the files' names; the one in force chosen without regard to case and
    // stored as the file is called; a language without a file stays as it was.
    QVERIFY(QFile::copy(m_fx->Program + u"Languages/english.kui"_qs, m_fx->Program + u"Languages/Deutsch.kui"_qs));
    m_fx->Settings->SetLanguage(u"DEUTSCH"_qs);
    {
        auto form = m_fx->Open();
        auto *box = form->Control<QComboBox>("cb_Languages");
        QVERIFY(!box->isVisible() && !box->isEnabled());
        QCOMPARE(box->count(), 2);
        QCOMPARE(box->currentText(), u"DEUTSCH"_qs);
        form->b_OK->click();
        QCOMPARE(m_fx->Settings->GetLanguage(), u"Deutsch"_qs);
    }
    m_fx->Settings->SetLanguage(u"klingon"_qs);
    auto form = m_fx->Open();
    QCOMPARE(form->Control<QComboBox>("cb_Languages")->currentIndex(), -1);
    form->b_OK->click();
    QCOMPARE(m_fx->Settings->GetLanguage(), u"klingon"_qs);
}

void TestOptions::cancelLeavesSettings()
{
    const QStringList engine = m_fx->Settings->SettingsLines();
    const QStringList ui = m_fx->UI->InterfaceSettingsLines();
    auto form = m_fx->Open();
    form->Control<QCheckBox>("cb_Log")->setChecked(false);
    form->Control<QLineEdit>("e_HintPause")->setText(u"1"_qs);
    form->Control<QComboBox>("cb_HotKey")->setCurrentIndex(4);
    form->b_Cancel->click();
    QCOMPARE(form->Tag, Forms::NoMarker);
    QCOMPARE(m_fx->Settings->SettingsLines(), engine);
    QCOMPARE(m_fx->UI->InterfaceSettingsLines(), ui);
}

// ---- the editable lists -----------------------------------------------------------------------

void TestOptions::editableLists()
{
    m_fx->Settings->SetUncompressedExtensions(u".a,.b,.c,.d"_qs);
    auto form = m_fx->Open();
    auto *list = form->Control<QListWidget>("lb_Uncompressed");
    auto *edit = form->Control<QPushButton>("b_UncompressedEdit");
    QVERIFY(!edit->isEnabled());

    // Add: spaces are kept, a blank answer is ignored.
    m_prompts->QueueInput(true, u" .e "_qs);
    form->Control<QPushButton>("b_UncompressedAdd")->click();
    m_prompts->QueueInput(true, u"   "_qs);
    form->Control<QPushButton>("b_UncompressedAdd")->click();
    QCOMPARE(list->count(), 5);
    QCOMPARE(list->item(4)->text(), u" .e "_qs);

    // Edit two selected entries: asked twice, top first; a cancelled first still asks the second.
    list->item(3)->setSelected(true);
    list->item(1)->setSelected(true);
    QVERIFY(edit->isEnabled());
    m_prompts->Clear();
    m_prompts->QueueInput(false);
    m_prompts->QueueInput(true, u".B2"_qs);
    edit->click();
    const auto asked = m_prompts->Records(TScriptedPrompts::InputPrompt);
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked[0].Value, u".b"_qs);
    QCOMPARE(asked[1].Value, u".d"_qs);
    QCOMPARE(asked[1].Text, m_fx->Translator->Message(494));
    QCOMPARE(list->item(1)->text(), u".b"_qs);
    QCOMPARE(list->item(3)->text(), u".B2"_qs);

    // Delete: No keeps them, Yes removes exactly the selected ones.
    form->Control<QPushButton>("b_UncompressedDelete")->click();
    QCOMPARE(list->count(), 5);
    m_prompts->QueueQuestion(KesBox::IdYes);
    form->Control<QPushButton>("b_UncompressedDelete")->click();
    QCOMPARE(m_prompts->Records(TScriptedPrompts::QuestionPrompt).last().Text, m_fx->Translator->Message(495));
    QStringList left;
    for (int r = 0; r < list->count(); ++r)
        left << list->item(r)->text();
    QCOMPARE(left, QStringList({u".a"_qs, u".c"_qs, u" .e "_qs}));
    QVERIFY(!edit->isEnabled());

    // The recipients ask with the address texts.
    form->Control<QCheckBox>("cb_MailLog")->click();
    FillMail(*form);
    form->Control<QListWidget>("lb_SMTPTo")->clear();
    m_prompts->QueueInput(true, u"ops@example.net"_qs);
    form->Control<QPushButton>("b_SMTPAdd")->click();
    QCOMPARE(m_prompts->Records(TScriptedPrompts::InputPrompt).last().Text, m_fx->Translator->Message(143));
    form->b_OK->click();
    QCOMPARE(form->Tag, Forms::OkMarker);
    QCOMPARE(m_fx->Settings->GetUncompressedExtensions(), u".a,.c,\" .e \""_qs);
    QCOMPARE(m_fx->Settings->GetSMTPDestinatary(), u"ops@example.net"_qs);
}

void TestOptions::mailTest()
{
    auto form = m_fx->Open();
    form->Control<QCheckBox>("cb_MailLog")->click();
    form->Control<QLineEdit>("e_SMTPSenderName")->setText(u"Backups, nightly"_qs);
    form->Control<QLineEdit>("e_SMTPSendersAddress")->setText(u"backup@example.net"_qs);
    form->Control<QLineEdit>("e_SMTPServerHost")->setText(u"127.0.0.1"_qs);
    form->Control<QLineEdit>("e_SMTPPort")->setText(u"1"_qs); // nothing listens: the test ends at once
    form->Control<QListWidget>("lb_SMTPTo")->addItems({u"a@example.net"_qs, u"b@example.net"_qs});
    form->Control<QCheckBox>("cb_SMTPLogOn")->setChecked(true);
    form->Control<QLineEdit>("e_SMTPID")->setText(u"user"_qs);
    form->Control<QLineEdit>("e_SMTPPassword")->setText(u"typed, not stored"_qs);
    QString parameters;
    int mode = 0;
    QVERIFY(DriveModal<Tform_Tester>(
        "the connection tester", [&] { form->Control<QPushButton>("b_SMTPTest")->click(); },
        [&](Tform_Tester *tester) {
            parameters = tester->MailParameters;
            mode = tester->Mode;
            tester->reject();
        }));
    QCOMPARE(mode, int(Tform_Tester::MailMode));
    const QStringList lines = FromCommaText(parameters);
    QCOMPARE(lines, QStringList({u"SMTP Sender=Backups, nightly"_qs, u"SMTP Sender Address=backup@example.net"_qs,
                                 u"SMTP Host=127.0.0.1"_qs, u"SMTP Port=1"_qs,
                                 u"SMTP Destinatary=a@example.net,b@example.net"_qs, u"SMTP Authentication=TRUE"_qs,
                                 u"SMTP ID=user"_qs, u"SMTP Password=typed, not stored"_qs,
                                 u"SMTP Pipeline=TRUE"_qs, u"SMTP Use Ehlo=TRUE"_qs, u"SMTP Helo Name="_qs}));
    // Nothing of the test reaches the settings.
    QVERIFY(m_fx->Settings->GetSMTPPassword().isEmpty());
}

void TestOptions::enablingRules()
{
    m_fx->Settings->SetLog(true);
    m_fx->Settings->SetMailLog(false);
    m_fx->Settings->SetProtectUI(false);
    auto form = m_fx->Open();
    const auto enabled = [&](const char *name) { return form->Control<QWidget>(name)->isEnabled(); };
    QVERIFY(enabled("cb_MailLog") && !enabled("cb_MailAfterBackup") && !enabled("e_SMTPServerHost"));
    QVERIFY(enabled("l_SMTPActivate"));
    form->Control<QCheckBox>("cb_MailLog")->click();
    QVERIFY(enabled("cb_MailAfterBackup") && enabled("e_SMTPServerHost") && enabled("b_SMTPTest"));
    QVERIFY(!enabled("l_SMTPActivate"));
    QCOMPARE(enabled("e_SMTPID"), form->Control<QCheckBox>("cb_SMTPLogOn")->isChecked());
    form->Control<QCheckBox>("cb_Log")->click();
    QVERIFY(!enabled("cb_MailLog") && !enabled("cb_MailAfterBackup") && !enabled("e_SMTPServerHost"));
    QVERIFY(!enabled("e_Password"));
    form->Control<QCheckBox>("cb_ProtectUI")->click();
    QVERIFY(enabled("e_Password") && enabled("cb_ClearPasswordCache"));
    form->Control<QSlider>("tb_SQXRecoveryData")->setValue(0);
    QVERIFY(!enabled("cb_SQXExternal"));
    form->Control<QSlider>("tb_SQXRecoveryData")->setValue(3);
    QVERIFY(enabled("cb_SQXExternal"));
    QCOMPARE(form->Control<QLabel>("l_SQLRecovery")->text(), FormatInterfaceText(*m_fx->Translator, 540, 3));
    // Without a service library the service counts as not installed.
    QTRY_VERIFY(form->ServiceStateKnown());
    QVERIFY(enabled("b_SInstall") && !enabled("b_SStart") && !enabled("b_SUninstall"));
    QVERIFY(enabled("cb_Autostart") && !enabled("cb_AutostartInterface"));
}

// ---- outside the settings files ----------------------------------------------------------------

void TestOptions::runEntries_data()
{
    QTest::addColumn<int>("userApp");    // the application's entries before: bit 1 user, bit 2 machine
    QTest::addColumn<bool>("userInterface");
    QTest::addColumn<int>("shown");      // cb_Autostart after loading
    QTest::addColumn<QList<int>>("choices"); // indexes chosen in turn before OK
    QTest::addColumn<int>("after");      // the application's entries after OK
    QTest::newRow("both shown as all users, OK writes nothing") << 3 << false << 2 << QList<int>{} << 3;
    QTest::newRow("all users to none and back") << 2 << false << 2 << QList<int>{0, 2} << 2;
    QTest::newRow("none to the current user") << 0 << false << 0 << QList<int>{1} << 1;
    QTest::newRow("current user to all users") << 1 << false << 1 << QList<int>{2} << 2;
    QTest::newRow("all users to none") << 3 << false << 2 << QList<int>{0} << 0;
    QTest::newRow("interface only for the user stays unchecked") << 0 << true << 0 << QList<int>{} << 0;
}

void TestOptions::runEntries()
{
    QFETCH(int, userApp);
    QFETCH(bool, userInterface);
    QFETCH(int, shown);
    QFETCH(QList<int>, choices);
    QFETCH(int, after);
    const QString engine = m_fx->Program + u"Vaultwyn"_qs;
    if (userApp & 1)
        QVERIFY(SetRunEntry(false, bm::EngineRunEntryName(), engine, QString()));
    if (userApp & 2)
        QVERIFY(SetRunEntry(true, bm::EngineRunEntryName(), engine, QString()));
    if (userInterface)
        QVERIFY(SetRunEntry(false, bm::InterfaceRunEntryName(), m_fx->Program + u"VWInterface"_qs, u"-service"_qs));
    const auto before = vw::platform::ReadAutostartEntries(m_fx->UserAutostart()) +
                        vw::platform::ReadAutostartEntries(m_fx->SystemAutostart());

    auto form = m_fx->Open();
    auto *box = form->Control<QComboBox>("cb_Autostart");
    QCOMPARE(box->currentIndex(), shown);
    QVERIFY(!form->Control<QCheckBox>("cb_AutostartInterface")->isChecked());
    for (int c : std::as_const(choices))
        box->setCurrentIndex(c);
    form->b_OK->click();
    QCOMPARE(form->Tag, Forms::OkMarker);

    QCOMPARE(RunEntryState(bm::EngineRunEntryName()), after);
    if (choices.isEmpty() || choices.last() == shown) {
        // Nothing touched: the same files with the same commands.
        const auto now = vw::platform::ReadAutostartEntries(m_fx->UserAutostart()) +
                         vw::platform::ReadAutostartEntries(m_fx->SystemAutostart());
        QCOMPARE(now.size(), before.size());
        return;
    }
    QCOMPARE(RunEntryState(bm::InterfaceRunEntryName()), 0);
    const auto entries = vw::platform::ReadAutostartEntries(after == 1 ? m_fx->UserAutostart() : m_fx->SystemAutostart());
    if (after) {
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].command, engine);
    }
}

void TestOptions::flagFileAndManifest()
{
    const QString flag = m_fx->Program + u"Settings/warningflagdis"_qs;
    const QString manifest = m_fx->Program + u"VWInterface.manifest"_qs;
    const QString parked = m_fx->Program + u"VWInterface.manifes_"_qs;
    QVERIFY(WriteFileAtomic(parked, QByteArray("<assembly/>\n")));

    // Toggled twice: nothing happens, no message.
    {
        auto form = m_fx->Open();
        QCOMPARE(form->WarningFlagFile(), flag);
        QVERIFY(form->Control<QCheckBox>("cb_WarnInstances")->isChecked());
        QVERIFY(!form->Control<QCheckBox>("cb_XPStyles")->isChecked());
        form->Control<QCheckBox>("cb_XPStyles")->setChecked(true);
        form->Control<QCheckBox>("cb_XPStyles")->setChecked(false);
        form->b_OK->click();
        QVERIFY(m_prompts->Records().isEmpty());
        QVERIFY(!QFile::exists(manifest) && QFile::exists(parked) && !QFile::exists(flag));
    }
    // Warning off and styles on.
    {
        auto form = m_fx->Open();
        form->Control<QCheckBox>("cb_WarnInstances")->setChecked(false);
        form->Control<QCheckBox>("cb_XPStyles")->setChecked(true);
        form->b_OK->click();
        QFile f(flag);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("\xFF\xFE", 2));
        QCOMPARE(f.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
        QVERIFY(QFile::exists(manifest) && !QFile::exists(parked));
        const auto infos = m_prompts->Records(TScriptedPrompts::InfoPrompt);
        QCOMPARE(infos.size(), 1);
        QCOMPARE(infos[0].Text, m_fx->Translator->Message(18));
    }
    // And back.
    m_prompts->Clear();
    {
        auto form = m_fx->Open();
        QVERIFY(!form->Control<QCheckBox>("cb_WarnInstances")->isChecked());
        QVERIFY(form->Control<QCheckBox>("cb_XPStyles")->isChecked());
        form->Control<QCheckBox>("cb_WarnInstances")->setChecked(true);
        form->Control<QCheckBox>("cb_XPStyles")->setChecked(false);
        form->b_OK->click();
        QVERIFY(!QFile::exists(flag));
        QVERIFY(!QFile::exists(manifest) && QFile::exists(parked));
        QCOMPARE(m_prompts->Records(TScriptedPrompts::InfoPrompt).size(), 1);
    }
}

QTEST_MAIN(TestOptions)
#include "tst_options.moc"
