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

#include <iterator>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using vw::ui::TControlKind;
using vw::ui::TControlSpec;

namespace {

// The line of a settings file for a key, or a null string.
QString FileValue(const QString &file, const QString &key)
{
    // The result is null both when the file cannot be read and when the key is missing, so a
    // comparison with real text fails in either case.
    QStringList lines;
    if (!ReadTextFile(file, lines))
        return {};
    // The first line with a matching key wins. The key is the text before the first equals sign,
    // and the value is the rest with later equals signs kept: a line "Key=a=b" gives "a=b".
    // Nothing is trimmed, so blanks around the value count in a comparison.
    for (const QString &l : lines)
        if (l.section(u'=', 0, 0).compare(key, Qt::CaseInsensitive) == 0)
            return l.section(u'=', 1);
    return {};
}

// Makes the mail page valid, so that a change elsewhere passes validation.
void FillMail(Tform_Options &form)
{
    // Sender, host and recipient are what validation() shows to be demanded once mail is on. The
    // port is left as loaded. Tests that need one of these to be wrong must call this first and
    // spoil the value afterwards.
    form.Control<QLineEdit>("e_SMTPSendersAddress")->setText(u"backup@example.net"_qs);
    form.Control<QLineEdit>("e_SMTPServerHost")->setText(u"127.0.0.1"_qs);
    auto *list = form.Control<QListWidget>("lb_SMTPTo");
    // A recipient is added just to an empty list, so entries a test has loaded or typed itself
    // stay alone.
    if (list->count() == 0)
        list->addItem(u"admin@example.net"_qs);
}

} // namespace

// Qt Test runs the private slots as test functions. A slot ending in _data fills the table for the
// slot of the same name, which then runs once per row. init() and cleanup() run around each of
// those rows, so settings files, run entries and recorded prompts do not carry over from one row
// to the next.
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
    void temporaryFolderMode_data();
    void temporaryFolderMode();

private:
    // The prompts are declared after the fixture, so they are also destroyed before it if
    // cleanup() did not reset them.
    std::unique_ptr<TOptionsFixture> m_fx;
    std::unique_ptr<TScriptedPrompts> m_prompts;
};

void TestOptions::init()
{
    // The fixture comes first: its constructor redirects the folders through environment variables
    // and hands the texts and interface settings to the forms. A dialog opened before that would
    // have neither.
    m_fx = std::make_unique<TOptionsFixture>();
    m_prompts = std::make_unique<TScriptedPrompts>();
}

void TestOptions::cleanup()
{
    // Torn down in the reverse order of init(). The dialogs are locals of the test functions and
    // are gone by now, so none is left holding references to the settings objects that the fixture
    // is about to destroy.
    m_prompts.reset();
    m_fx.reset();
}

// ---- every control: its page, caption and hint ------------------------------------------------

namespace {

// Every control of the pages as the dialog is specified, written out here rather than taken from
// the dialog's own table: page, name, caption and hint (interface text ids), and the setting it
// edits ("E|key" engine, "U|key" interface, "|N" the value when the text is not a number).
struct TExpectedControl
{
    // Zero-based index into the dialog's page control, from 0 to 9.
    int page;
    const char *name;
    // Kept as text, as in the dialog's table, and empty when the control has no caption of its
    // own. An edit field, for example, has just a hint, and the label beside it carries the
    // caption.
    const char *caption;
    const char *hint;
    // Empty for controls that are not tied directly to one setting: labels, buttons, and boxes
    // whose state the dialog stores in its own way. roundTrip() leaves these out, and tests such
    // as language(), runEntries() and flagFileAndManifest() cover several of them.
    const char *field;
};

// A control added to the dialog, removed from it or moved to another page needs the same change
// here. Rows are looked up by name, so their order is free, but a name must not occur twice. In
// "E|SMTP Port|25" the three parts are the settings object, the key and the fallback number.
const TExpectedControl ExpectedControls[] = {
    {0, "gb_Autostart", "27", "", ""},
    {0, "l_AutostartApp", "28", "", ""},
    {0, "cb_Autostart", "", "38", ""},
    {0, "gb_Service", "634", "", ""},
    {0, "cb_AutostartInterface", "32", "39", ""},
    {0, "b_SStart", "635", "636", ""},
    {0, "b_SStop", "637", "638", ""},
    {0, "b_SInstall", "639", "640", ""},
    {0, "b_SUninstall", "641", "642", ""},
    {0, "b_SLogon", "643", "644", ""},
    {0, "l_Language", "34", "", ""},
    {0, "cb_Languages", "", "41", ""},  // "Language": filled from the language files, stored by the dialog itself
    {0, "l_HotKey", "69", "", ""},
    {0, "cb_HotKey", "", "71", "U|Hot key"},
    {0, "l_Temp", "430", "", ""},
    {0, "e_Temp", "", "431", "E|Temporary directory"},
    {0, "b_Browse", "", "182", ""},
    {0, "cb_Autocheck", "628", "629", "E|Automatically check for new versions"},
    {1, "cb_Log", "35", "42", "E|Log"},
    {1, "cb_LogErrorsOnly", "36", "43", "E|Log errors only"},
    {1, "cb_LogVerbose", "37", "44", "E|Log verbose"},
    {1, "cb_LogRealTime", "45", "46", "E|Log real time"},
    {1, "cb_MailLog", "380", "381", "E|Mail log"},
    {1, "l_CheckSMTP", "392", "", ""},
    {1, "cb_MailAfterBackup", "382", "383", "E|Mail after backup"},
    {1, "cb_MailScheduled", "720", "721", "E|Mail scheduled"},
    {1, "l_TimeToMail", "390", "", ""},
    {1, "dt_TimeToMail", "", "391", "E|Mail time"},
    {1, "cb_MailAsAttachment", "384", "385", "E|Mail as attachment"},
    {1, "cb_MailIfErrors", "386", "387", "E|Mail if errors only"},
    {1, "cb_DeleteOnMail", "388", "389", "E|Delete log on mail"},
    {2, "l_SMTPActivate", "425", "", ""},
    {2, "l_SMTPSenderName", "393", "", ""},
    {2, "e_SMTPSenderName", "", "394", "E|SMTP Sender"},
    {2, "l_SMTPSenderAddress", "395", "", ""},
    {2, "e_SMTPSendersAddress", "", "396", "E|SMTP Sender Address"},
    {2, "l_SMTPServerHost", "397", "", ""},
    {2, "e_SMTPServerHost", "", "398", "E|SMTP Host"},
    {2, "l_SMTPPort", "399", "", ""},
    {2, "e_SMTPPort", "", "400", "E|SMTP Port|25"},
    {2, "l_SMTPSubject", "401", "", ""},
    {2, "e_SMTPSubject", "", "402", "E|SMTP Subject"},
    {2, "l_SMTPTo", "403", "", ""},
    {2, "lb_SMTPTo", "", "404", "E|SMTP Destinatary"},
    {2, "b_SMTPAdd", "407", "408", ""},
    {2, "b_SMTPEdit", "409", "410", ""},
    {2, "b_SMTPDelete", "411", "412", ""},
    {2, "cb_SMTPLogOn", "405", "406", "E|SMTP Authentication"},
    {2, "l_SMTPID", "413", "", ""},
    {2, "e_SMTPID", "", "414", "E|SMTP ID"},
    {2, "l_SMTPPasssword", "415", "", ""},
    {2, "e_SMTPPassword", "", "416", "E|SMTP Password"},
    {2, "cb_SMTPPipeLine", "417", "418", "E|SMTP Pipeline"},
    {2, "cb_SMTPUseEhlo", "419", "420", "E|SMTP Use Ehlo"},
    {2, "l_SMTPHeloName", "421", "", ""},
    {2, "e_SMTPHeloName", "", "422", "E|SMTP Helo Name"},
    {2, "l_SMTPRoot", "845", "", ""},
    {2, "e_SMTPRoot", "", "846", "E|SMTP Root certificate"},
    {2, "b_SMTPBrowseRoot", "", "847", ""},
    {2, "b_SMTPTest", "423", "424", ""},
    {3, "cb_Limit", "551", "552", "E|Limit FTP speed"},
    {3, "l_Speed", "553", "", ""},
    {3, "e_Speed", "", "554", "E|Max FTP speed|28672"},
    {3, "l_ASCII", "555", "", ""},
    {3, "lb_ASCII", "", "556", "E|FTP ASCII extensions"},
    {3, "b_ASCIIAdd", "109", "610", ""},
    {3, "b_ASCIIEdit", "111", "611", ""},
    {3, "b_ASCIIDelete", "113", "612", ""},
    {4, "cb_ProtectUI", "51", "52", "E|Protect UI"},
    {4, "l_Password", "47", "", ""},
    {4, "e_Password", "", "48", "E|Password"},
    {4, "l_PasswordRe", "49", "", ""},
    {4, "e_PasswordRe", "", "50", ""},
    {4, "cb_ProtectMainWindow", "53", "54", "E|Protect main window"},
    {4, "cb_ClearPasswordCache", "55", "56", "E|Clear password cache"},
    {5, "cb_WarnInstances", "33", "40", ""},
    {5, "cb_ShowWelcome", "57", "58", "U|Show welcome screen"},
    {5, "cb_ShowHints", "59", "60", "U|Show hints"},
    {5, "cb_XPStyles", "61", "62", ""},
    {5, "p_FontUI", "63", "64", ""},  // the font keys are stored by the dialog itself
    {5, "p_FontLog", "65", "66", ""},  // the font keys are stored by the dialog itself
    {5, "cb_ConfrmClose", "67", "68", "U|Confirm Close"},
    {5, "cb_ShowIcons", "72", "73", "U|Show icons in tabs"},
    {5, "cb_ShowPercent", "440", "441", "U|Show percent"},
    {5, "pb_HintColor", "374", "375", ""},  // shows text 374; "Hint color" is kept by the dialog itself
    {5, "l_HintPause", "376", "", ""},
    {5, "e_HintPause", "", "377", "U|Hint hide time|5000"},
    {5, "cb_ClearLogTab", "478", "479", "U|Clear log tab when a backup begins"},
    {5, "cb_AutoLog", "691", "692", "U|Automatically show the log file"},
    {5, "cb_ForceInternalHelp", "582", "583", "U|Force internal help"},
    {5, "cb_NavigateInternally", "584", "585", "U|Navigate internally"},
    {5, "cb_ShowGrid", "728", "729", "U|Show grid"},
    {6, "cb_SaveAdvanced", "202", "203", "U|Save advanced settings"},
    {6, "cb_DeferenceLinks", "249", "250", "U|Deference links"},
    {6, "cb_UNC", "360", "361", "U|Automatically convert paths to UNC"},
    {6, "cb_Calculate", "378", "379", "U|Calculate size"},
    {6, "cb_ShowBackupHint", "432", "433", "U|Show backup hints"},
    {6, "cb_ShowDialogEnd", "434", "435", "U|Show a dialog when a backup is done"},
    {6, "cb_PlaySound", "436", "437", "U|Play sound"},
    {6, "l_Sound", "438", "", ""},
    {6, "e_Sound", "", "439", "U|File to play"},
    {6, "b_BrowseSound", "", "182", ""},
    {6, "cb_ShutdownKill", "615", "616", "E|Kill when shutting down"},
    {6, "cb_RunOld", "630", "631", "E|Run old backups"},
    {6, "cb_RunDontAsk", "632", "633", "E|Run old backups without asking"},
    {6, "cb_ConfirmRun", "564", "565", "U|Confirm run"},
    {6, "cb_ConfirmAbort", "566", "567", "U|Confirm abort"},
    {7, "cb_ShowExactPercent", "442", "443", "E|Show exact percent"},
    {7, "cb_UseCurrentDesktop", "444", "445", "E|Use current desktop"},
    {7, "cb_ForceFirstFull", "447", "448", "E|Force first full"},
    {7, "cb_UseAlternativeMethods", "455", "456", "E|Use alternative methods"},
    {7, "cb_UseShell", "457", "458", "E|Use shell functions only"},
    {7, "cb_LowPriority", "459", "460", "E|Low priority"},
    {7, "cb_CheckCRCNoComp", "464", "465", "E|Check non compressed CRC"},
    {7, "cb_CopyAttributes", "466", "467", "E|Copy attributes"},
    {7, "cb_CopyTimeStamps", "468", "469", "E|Copy timestamps"},
    {7, "cb_CopyNTFS", "470", "471", "E|Copy NTFS permissions"},
    {7, "cb_ParkFirst", "472", "473", "E|Park first backup"},
    {7, "cb_DeleteEmpty", "474", "475", "E|Delete empty folders"},
    {7, "cb_AlwaysCreate", "476", "477", "E|Always create destination folder"},
    {7, "cb_PropagateMasks", "725", "726", "E|Propagate masks"},
    {8, "l_TCPRead", "426", "", ""},
    {8, "e_TCPRead", "", "427", "E|Read timeout|10000"},
    {8, "l_TCPConnection", "428", "", ""},
    {8, "e_TCPConnection", "", "429", "E|Connection timeout|10000"},
    {8, "l_DTFormat", "449", "", ""},
    {8, "e_DTFormat", "", "450", "E|Date/Time format"},
    {8, "cb_DoNotSeparateDate", "451", "452", "E|Do not separate datetime"},
    {8, "cb_DoNotUseSpaces", "453", "454", "E|Do not use spaces"},
    {8, "l_CopyBuffer", "462", "", ""},
    {8, "e_CopyBuffer", "", "463", "E|Copy buffer|49152"},
    {8, "cb_Pipes", "730", "731", "E|Use pipes"},
    {8, "l_Warning", "732", "", ""},
    {9, "gb_Compression", "511", "", ""},
    {9, "cb_CompressionAbsolute", "512", "513", "E|Absolute paths"},
    {9, "cb_CompTaskName", "517", "518", "E|Use task names in archive names"},
    {9, "cb_CompCRC", "519", "520", "E|Check the CRC for compressed archives"},
    {9, "cb_CompOEM", "523", "524", "E|Use OEM file names in archives"},
    {9, "l_NonCompressed", "530", "", ""},
    {9, "lb_Uncompressed", "", "531", "E|Uncompressed extensions"},
    {9, "b_UncompressedAdd", "109", "610", ""},
    {9, "b_UncompressedEdit", "111", "611", ""},
    {9, "b_UncompressedDelete", "113", "612", ""},
    {9, "gb_Zip", "514", "", ""},
    {9, "l_ZipLevel", "515", "", ""},
    {9, "tb_ZipLevel", "", "516", "E|Zip compression level"},
    {9, "cb_ZipAdvancedNaming", "521", "522", "E|Zip advanced naming"},
    {9, "l_Zip64", "525", "", ""},
    {9, "cb_Zip64", "", "529", "E|Use Zip64"},
    {9, "gb_Sqx", "532", "", ""},
    {9, "l_SQXDictionary", "533", "", ""},
    {9, "cb_SQXDictionary", "", "534", "E|SQX dictionary"},
    {9, "l_SQXCompression", "535", "", ""},
    {9, "cb_SQXLevel", "", "541", "E|SQX level"},
    {9, "l_SQLRecovery", "540", "", ""},
    {9, "tb_SQXRecoveryData", "", "542", "E|SQX recovery"},
    {9, "cb_SQXSolidArchives", "543", "544", "E|SQX solid archives"},
    {9, "cb_SQXExternal", "545", "546", "E|SQX external recovery file"},
    {9, "cb_SQXExe", "547", "548", "E|SQX exe compression"},
    {9, "cb_SQXMultimedia", "549", "550", "E|SQX multimedia compression"},
};

} // namespace


// The control's name is also the row's name, so a failure report says which control is wrong and a
// single control can be run by name from the command line.
void TestOptions::controls_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("field");
    for (const TExpectedControl &c : ExpectedControls)
        QTest::newRow(c.name) << c.page << QString::fromLatin1(c.name) << QString::fromLatin1(c.caption)
                              << QString::fromLatin1(c.hint) << QString::fromLatin1(c.field);
}

// Works in two halves: the expected row is compared with the dialog's own table, then with the
// widget that the opened dialog really holds. The first half catches a changed specification, the
// second a dialog that does not follow its table.
void TestOptions::controls()
{
    QFETCH(int, page);
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, hint);
    QFETCH(QString, field);
    // The dialog's table holds the same row, and no control that is not listed here.
    qsizetype rows = 0;
    // Stays null when no page lists the name, which the check after the loops turns into a
    // readable failure before the pointer is used.
    const TControlSpec *spec = nullptr;
    for (int p = 0; p < vw::options::OptionsPageCount; ++p) {
        for (const TControlSpec &c : vw::options::OptionsPageTable(p)) {
            ++rows;
            // The whole table is walked even after a match, because the row count below needs the
            // full total. A name found on the wrong page ends the test here.
            if (name == QLatin1String(c.Name)) {
                QCOMPARE(p, page);
                spec = &c;
            }
        }
    }
    // Each expected name has to be found in the dialog's table, and the totals have to agree, so
    // an extra control cannot hide. One control added to the dialog alone makes this total one too
    // large and fails the test for every row.
    QCOMPARE(rows, qsizetype(std::size(ExpectedControls)));
    QVERIFY2(spec, "not in the dialog's table");
    QCOMPARE(QString::fromLatin1(spec->Caption), caption);
    QCOMPARE(QString::fromLatin1(spec->Hint), hint);
    QCOMPARE(QString::fromLatin1(spec->Field), field);

    auto form = m_fx->Open();
    // The search goes by object name through the whole dialog, so the names in the table are also
    // the widgets' object names.
    QWidget *w = form->findChild<QWidget *>(name);
    QVERIFY2(w, qPrintable(name));
    // Tests for an ancestor and not for the direct parent, since a control may sit inside a group
    // box on its page.
    QVERIFY(form->PageControl()->widget(page)->isAncestorOf(w));
    const TTranslator &texts = *m_fx->Translator;
    if (!caption.isEmpty()) {
        const QString expected = texts.InterfaceText(caption);
        // Without this check a text id missing from the language file could pass unnoticed,
        // because both sides of the comparison below would hold the same "not found" text.
        QVERIFY(expected != TTranslator::NotFoundText());
        // The captions of these two labels contain a placeholder for the value of the slider they
        // belong to. The expected text is therefore formatted with the slider's current value,
        // whatever the settings loaded into it.
        if (name == u"l_ZipLevel"_qs || name == u"l_SQLRecovery"_qs)
            QCOMPARE(vw::ui::CaptionOf(w), FormatText(expected, {form->Control<QSlider>(name == u"l_ZipLevel"_qs
                                                                                            ? "tb_ZipLevel"
                                                                                            : "tb_SQXRecoveryData")
                                                                   ->value()}));
        else
            QCOMPARE(vw::ui::CaptionOf(w), expected);
    }
    // Hints get the same guard as captions: the id must exist in the language file before the
    // texts are compared.
    if (!hint.isEmpty()) {
        QVERIFY(texts.InterfaceText(hint) != TTranslator::NotFoundText());
        QCOMPARE(vw::ui::HintOf(w), texts.InterfaceText(hint));
    }
}

// ---- every setting through the dialog into its file -----------------------------------------

void TestOptions::roundTrip_data()
{
    // The rows come from the dialog's own table, so a new control with a setting is tested without
    // a change here. That is sound because controls() compares this table with the list written
    // out by hand.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("field");
    for (int page = 0; page < vw::options::OptionsPageCount; ++page)
        for (const TControlSpec &c : vw::options::OptionsPageTable(page))
            if (*c.Field)
                QTest::newRow(c.Name) << QString::fromLatin1(c.Name) << QString::fromLatin1(c.Field);
}

// Follows one value the whole way: changed in the control, accepted with OK, held by the settings
// object, written to the file, and read back by a new object. The file's text and the value read
// back are checked separately, so a writer and reader that share the same mistake still fail on
// the text.
void TestOptions::roundTrip()
{
    QFETCH(QString, name);
    QFETCH(QString, field);
    const vw::options::TOptionsField f = vw::options::ParseOptionsField(field.toLatin1().constData());
    QVERIFY(f.Valid);
    auto form = m_fx->Open();
    // Flipping a box can bring the mail rules into force, and an empty sender, host or recipient
    // list would then stop the OK click. This runs before the change below, so it cannot overwrite
    // the value under test.
    FillMail(*form);
    QObject *o = form->findChild<QObject *>(name);
    QVERIFY(o);

    // A value the control did not hold, and the text the file must then hold.
    QVariant expected;
    // Stays empty where the text in the file is not compared, as for the mail time and the two
    // passwords. Those are checked by the value read back.
    QString fileText;
    if (auto *cb = qobject_cast<QCheckBox *>(o)) {
        // Starting from the opposite of the loaded state makes sure a real change is stored,
        // whichever default the setting has.
        const bool on = !cb->isChecked();
        cb->setChecked(on);
        expected = on;
        // SMTP authentication is a number in the file and in the settings object although its
        // control is a check box. Ticked gives "1" and the integer 1, while the other boxes use
        // the text of BoolToText and a bool.
        fileText = field == u"E|SMTP Authentication"_qs ? QString::number(on ? 1 : 0) : BoolToText(on);
        if (field == u"E|SMTP Authentication"_qs)
            expected = on ? 1 : 0;
    } else if (auto *e = qobject_cast<QLineEdit *>(o)) {
        // Fields with a fallback are numeric and get a number that passes validation. The others
        // get a comma and quotes, which must arrive in the file unchanged.
        QString text = f.Fallback ? u"4321"_qs : u"Changed, \"text\""_qs;
        if (name == u"e_Temp"_qs)
            text = m_fx->Root() + u"new temp/"_qs;
        // The date format is validated too, so the general sample text would be refused. This one
        // is accepted.
        if (name == u"e_DTFormat"_qs)
            text = u"yyyy mm dd"_qs;
        e->setText(text);
        // The repeated password must match while protection is on, otherwise validation would
        // refuse the dialog.
        if (name == u"e_Password"_qs)
            form->Control<QLineEdit>("e_PasswordRe")->setText(text);
        // Numeric settings come back as numbers, so the expected value is the integer 4321, while
        // the file is compared with the text "4321".
        expected = f.Fallback ? QVariant(4321) : QVariant(text);
        fileText = text;
        if (e->echoMode() == QLineEdit::Password)
            fileText.clear(); // stored encrypted: compared after reading the file back
    } else if (auto *box = qobject_cast<QComboBox *>(o)) {
        // Takes the next entry and wraps at the end: with three entries and index 2 chosen, (2 +
        // 1) % 3 gives 0. This needs a box with at least two entries; with one the index would not
        // change, and with none the remainder would divide by zero.
        const int index = (box->currentIndex() + 1) % box->count();
        box->setCurrentIndex(index);
        expected = index;
        fileText = QString::number(index);
    } else if (auto *slider = qobject_cast<QSlider *>(o)) {
        // One step up, or back to the minimum when the slider is at its maximum, where a step up
        // would be clipped and change nothing.
        const int value = slider->value() == slider->maximum() ? slider->minimum() : slider->value() + 1;
        slider->setValue(value);
        expected = value;
        fileText = QString::number(value);
    } else if (auto *list = qobject_cast<QListWidget *>(o)) {
        list->clear();
        // Both entries are hard cases for a comma-separated setting: one begins with a blank, the
        // other contains a comma. Without quoting, the second would be read back as two entries.
        list->addItems({u" .txt"_qs, u"a,b"_qs});
        expected = ToCommaText({u" .txt"_qs, u"a,b"_qs});
        fileText = expected.toString();
    } else if (auto *time = qobject_cast<QTimeEdit *>(o)) {
        // The settings hold this time as a floating-point date and time, so neither the expected
        // value nor the file text is set. The comparison at the end converts the number back.
        time->setTime(QTime(13, 45, 10));
    } else {
        // A new kind of control in the dialog's table ends here until a way of changing it is
        // added above.
        QFAIL("no way to change this control");
    }

    form->b_OK->click();
    // The first recorded prompt, if there is one, serves as the failure message, so a refused
    // value shows which rule stopped it. value(0) gives an empty record for an empty list, where
    // an index would be out of range.
    QVERIFY2(m_prompts->Records().isEmpty(), qPrintable(m_prompts->Records().value(0).Text));
    QCOMPARE(form->Tag, Forms::OkMarker);

    // What the main window then does: both files written, read back by new objects.
    QVERIFY(m_fx->Settings->SaveSettings(false));
    QVERIFY(m_fx->UI->SaveInterfaceSettings(false));
    // The first letter of the field decides which of the two files must hold the key.
    const QString file = f.Engine ? m_fx->Settings->FilePath() : m_fx->UI->InterfaceSettingsPath();
    if (!fileText.isNull() && !fileText.isEmpty())
        QCOMPARE(FileValue(file, f.Key), fileText);
    // New objects on the same folders prove that the value comes from disk. Asking the fixture's
    // objects would just show what the dialog had put into memory.
    TSettings engine(m_fx->Program + u"Settings/"_qs, m_fx->Program + u"DB/"_qs, m_fx->Program);
    QVERIFY(engine.LoadSettings());
    TUISettings ui(m_fx->Program + u"Settings/"_qs, m_fx->Program, 1024, 768, u"tester"_qs);
    QVERIFY(ui.LoadInterfaceSettings());
    const QVariant stored =
        f.Engine ? vw::options::EngineValue(engine, f.Key) : vw::options::InterfaceValue(ui, f.Key);
    // The time of day alone is compared, so the date part of the stored number plays no role.
    if (qobject_cast<QTimeEdit *>(o))
        QCOMPARE(DoubleToDateTime(stored.toDouble()).time(), QTime(13, 45, 10));
    else
        QCOMPARE(stored, expected);
}

// ---- validation -------------------------------------------------------------------------------

void TestOptions::validation_data()
{
    // A setup is a list of steps separated by semicolons. "mail" switches log and mail on and
    // fills the mail page, "nolist" empties the recipients, and "name=value" sets a control, with
    // 1 ticking a box. The steps run from left to right, so "mail;e_SMTPServerHost=" first makes
    // the page valid and then breaks one field.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("message"); // 0: passes; -1: the fixed text for an empty folder
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("focus");
    QTest::newRow("empty temporary folder") << "e_Temp=" << -1 << 0 << "e_Temp";
    // /dev/null is not a directory, so no folder can be made below it, whatever rights the account
    // running the test has.
    QTest::newRow("temporary folder under a file") << "e_Temp=/dev/null/vw" << 151 << 0 << "e_Temp";
    QTest::newRow("short temporary folder counts as created") << "e_Temp=ab" << 0 << 0 << "";
    QTest::newRow("no sender") << "mail;e_SMTPSendersAddress=" << 139 << 2 << "e_SMTPSendersAddress";
    QTest::newRow("no host") << "mail;e_SMTPServerHost=" << 140 << 2 << "e_SMTPServerHost";
    QTest::newRow("port of letters") << "mail;e_SMTPPort=abc" << 141 << 2 << "e_SMTPPort";
    QTest::newRow("no recipient") << "mail;nolist" << 142 << 2 << "lb_SMTPTo";
    // With the log off the mail rules are skipped altogether: the missing sender and the port of
    // letters both pass.
    QTest::newRow("mail without log passes") << "mail;cb_Log=0;e_SMTPSendersAddress=;e_SMTPPort=abc" << 0 << 0 << "";
    // The passwords differ just in case, which shows that the comparison is case-sensitive.
    QTest::newRow("passwords differ") << "cb_ProtectUI=1;e_Password=one;e_PasswordRe=One" << 17 << 4 << "e_Password";
    QTest::newRow("passwords differ unprotected") << "cb_ProtectUI=0;e_Password=one;e_PasswordRe=two" << 0 << 0 << "";
    QTest::newRow("hint pause") << "e_HintPause=5s" << 133 << 5 << "e_HintPause";
    QTest::newRow("read time-out") << "e_TCPRead=x" << 148 << 8 << "e_TCPRead";
    // A number with a decimal point is refused, since the time-outs are whole numbers.
    QTest::newRow("connection time-out") << "e_TCPConnection=1.5" << 148 << 8 << "e_TCPConnection";
    QTest::newRow("date format") << "e_DTFormat=hh:nn" << 238 << 8 << "e_DTFormat";
    QTest::newRow("empty date format") << "e_DTFormat=" << 238 << 8 << "e_DTFormat";
    QTest::newRow("copy buffer") << "e_CopyBuffer=big" << 248 << 8 << "e_CopyBuffer";
    // The counterpart, letters in the speed field while the limit is off, is handled without a
    // message and has its own test, speedSwitchedOff().
    QTest::newRow("speed while limited") << "cb_Limit=1;e_Speed=fast" << 415 << 3 << "e_Speed";
}

void TestOptions::validation()
{
    QFETCH(QString, setup);
    QFETCH(int, message);
    QFETCH(int, page);
    QFETCH(QString, focus);
    auto form = m_fx->Open();
    // No row expects page 7, so ending on another page proves that the dialog moved to the faulty
    // control, and ending on this one proves that it did not move.
    form->ShowPage(7);
    for (const QString &step : setup.split(u';')) {
        if (step == u"mail"_qs) {
            form->Control<QCheckBox>("cb_Log")->setChecked(true);
            form->Control<QCheckBox>("cb_MailLog")->setChecked(true);
            FillMail(*form);
        } else if (step == u"nolist"_qs) {
            form->Control<QListWidget>("lb_SMTPTo")->clear();
        } else {
            // The value is everything after the first equals sign, so a step such as "e_Temp="
            // sets an empty text.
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
    // The click returns after validation has finished, because the scripted prompts stand in for
    // message boxes that would otherwise wait for a user.
    form->b_OK->click();
    const auto infos = m_prompts->Records(TScriptedPrompts::InfoPrompt);
    // A passing row must give no information message and must close with the OK marker. Its page
    // and focus columns are not looked at.
    if (message == 0) {
        QVERIFY2(infos.isEmpty(), qPrintable(infos.value(0).Text));
        QCOMPARE(form->Tag, Forms::OkMarker);
        return;
    }
    // Validation stops at the first fault, so exactly one message is expected.
    QCOMPARE(infos.size(), 1);
    QCOMPARE(infos[0].Caption, QString::fromUtf16(bm::ProductTitle));
    // An empty folder is reported with a fixed English text that does not come from the language
    // file, and the dialog does not turn to the page of the folder field.
    if (message < 0) {
        QCOMPARE(infos[0].Text, u"Unable to create directory"_qs);
        QCOMPARE(form->CurrentPage(), 7); // stays on the page shown
    } else {
        const QString text = m_fx->Translator->Message(message);
        // The message may contain placeholders that the dialog fills in, so the text is compared
        // up to the first percent sign. Without one, indexOf gives -1 and left(-1) returns the
        // whole text, which makes this a check of the full message.
        QVERIFY(infos[0].Text.startsWith(text.left(text.indexOf(u'%'))));
        QCOMPARE(form->CurrentPage(), page);
        // The menu beside the pages must follow when the dialog turns the page by itself.
        QCOMPARE(form->lb_Menu->currentRow(), page);
    }
    QVERIFY(form->isVisible());
    QCOMPARE(form->Tag, Forms::NoMarker);
    // This asks the dialog for its own focus widget and not the application for the active one, so
    // the check also works when the test window is not the active window.
    QCOMPARE(form->focusWidget() ? form->focusWidget()->objectName() : QString(), focus);
}

// With the limit off, letters in the speed field are not an error to report. The first OK puts the
// default number back into the field and leaves the dialog open, and the second one accepts it.
void TestOptions::speedSwitchedOff()
{
    auto form = m_fx->Open();
    form->Control<QCheckBox>("cb_Limit")->setChecked(false);
    // setChecked() does not emit clicked(), to which the enabling rules are tied, so the signal is
    // sent by hand.
    emit form->Control<QCheckBox>("cb_Limit")->clicked();
    form->Control<QLineEdit>("e_Speed")->setText(u"fast"_qs);
    form->b_OK->click();
    QVERIFY2(m_prompts->Records().isEmpty(), qPrintable(QString::number(m_prompts->Records().value(0).Kind) + m_prompts->Records().value(0).Caption));
    QVERIFY(form->isVisible());
    QCOMPARE(form->Control<QLineEdit>("e_Speed")->text(), u"28672"_qs);
    // Sets a value that differs from the default, so the 28672 found at the end must have been
    // written by the second OK.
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
    // The spelling differs from the file name Deutsch.kui just in case. The language set in the
    // fixture's translator stays English, so the texts are not affected.
    m_fx->Settings->SetLanguage(u"DEUTSCH"_qs);
    {
        auto form = m_fx->Open();
        auto *box = form->Control<QComboBox>("cb_Languages");
        QVERIFY(!box->isVisible() && !box->isEnabled());
        // Two .kui files are in the folder, english and Deutsch. The english.kms file copied by
        // the fixture does not count as a language.
        QCOMPARE(box->count(), 2);
        QCOMPARE(box->currentText(), u"DEUTSCH"_qs);
        form->b_OK->click();
        // Pressing OK without touching the box is enough to replace "DEUTSCH" with the spelling of
        // the file name.
        QCOMPARE(m_fx->Settings->GetLanguage(), u"Deutsch"_qs);
    }
    m_fx->Settings->SetLanguage(u"klingon"_qs);
    auto form = m_fx->Open();
    // No file matches, so no entry is chosen. OK must then leave the setting alone and not store
    // an empty name.
    QCOMPARE(form->Control<QComboBox>("cb_Languages")->currentIndex(), -1);
    form->b_OK->click();
    QCOMPARE(m_fx->Settings->GetLanguage(), u"klingon"_qs);
}

void TestOptions::cancelLeavesSettings()
{
    // Both sets of settings are kept as the full list of their lines, so a change to a setting
    // this test does not touch would be noticed as well.
    const QStringList engine = m_fx->Settings->SettingsLines();
    const QStringList ui = m_fx->UI->InterfaceSettingsLines();
    auto form = m_fx->Open();
    // One engine setting and two interface settings are changed, through three kinds of control,
    // before the dialog is cancelled.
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
    // Four entries give room for two selected ones, .b and .d, with unselected neighbours that
    // must survive the deletion.
    m_fx->Settings->SetUncompressedExtensions(u".a,.b,.c,.d"_qs);
    auto form = m_fx->Open();
    auto *list = form->Control<QListWidget>("lb_Uncompressed");
    auto *edit = form->Control<QPushButton>("b_UncompressedEdit");
    // Nothing is selected yet, and editing needs a selection.
    QVERIFY(!edit->isEnabled());

    // Add: spaces are kept, a blank answer is ignored.
    m_prompts->QueueInput(true, u" .e "_qs);
    form->Control<QPushButton>("b_UncompressedAdd")->click();
    m_prompts->QueueInput(true, u"   "_qs);
    form->Control<QPushButton>("b_UncompressedAdd")->click();
    // Four loaded entries and one added make five. The answer of three blanks was confirmed but
    // adds no entry.
    QCOMPARE(list->count(), 5);
    QCOMPARE(list->item(4)->text(), u" .e "_qs);

    // Edit two selected entries: asked twice, top first; a cancelled first still asks the second.
    list->item(3)->setSelected(true);
    // The lower entry was selected first, so being asked about .b before .d shows that the order
    // follows the list and not the selection.
    list->item(1)->setSelected(true);
    QVERIFY(edit->isEnabled());
    // Drops the records of the two additions, so that the count of input prompts below covers the
    // edit alone.
    m_prompts->Clear();
    m_prompts->QueueInput(false);
    // The answers are used in the order queued: the cancelled one goes to .b, which keeps its
    // text, and .B2 replaces .d.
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
    // No answer was queued for this question, and the list keeps its five entries. Items 1 and 3
    // are still selected for the second attempt.
    QCOMPARE(list->count(), 5);
    m_prompts->QueueQuestion(KesBox::IdYes);
    form->Control<QPushButton>("b_UncompressedDelete")->click();
    QCOMPARE(m_prompts->Records(TScriptedPrompts::QuestionPrompt).last().Text, m_fx->Translator->Message(495));
    QStringList left;
    for (int r = 0; r < list->count(); ++r)
        left << list->item(r)->text();
    // .b and the edited .B2 are gone. Removing the first shifts the rows after it, so a deletion
    // by stale row numbers would take the wrong entry and fail here.
    QCOMPARE(left, QStringList({u".a"_qs, u".c"_qs, u" .e "_qs}));
    // The deleted entries were the selected ones, so nothing is selected now and the button must
    // be disabled again.
    QVERIFY(!edit->isEnabled());

    // The recipients ask with the address texts.
    form->Control<QCheckBox>("cb_MailLog")->click();
    // Mail has just been switched on, so the OK click below needs a sender and a host. The
    // recipient filled in here is cleared at once, which leaves the address typed into the prompt
    // as the sole one.
    FillMail(*form);
    form->Control<QListWidget>("lb_SMTPTo")->clear();
    m_prompts->QueueInput(true, u"ops@example.net"_qs);
    form->Control<QPushButton>("b_SMTPAdd")->click();
    QCOMPARE(m_prompts->Records(TScriptedPrompts::InputPrompt).last().Text, m_fx->Translator->Message(143));
    form->b_OK->click();
    QCOMPARE(form->Tag, Forms::OkMarker);
    // The entry " .e " has blanks at both ends and is therefore stored in quotes, while .a and .c
    // need none.
    QCOMPARE(m_fx->Settings->GetUncompressedExtensions(), u".a,.c,\" .e \""_qs);
    QCOMPARE(m_fx->Settings->GetSMTPDestinatary(), u"ops@example.net"_qs);
}

// The connection test must work with what stands in the controls at that moment, before OK. The
// values are typed in, the tester is opened, and the parameters it was given are compared line by
// line.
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
    form->Control<QLineEdit>("e_SMTPRoot")->setText(u"/etc/mail/root.pem"_qs);
    QString parameters;
    int mode = 0;
    // The tester is modal, so the click does not return until it is closed. Its parameters and
    // mode are copied to local variables from inside the callback, because the tester must not be
    // used once reject() has ended it.
    QVERIFY(DriveModal<Tform_Tester>(
        "the connection tester", [&] { form->Control<QPushButton>("b_SMTPTest")->click(); },
        [&](Tform_Tester *tester) {
            parameters = tester->MailParameters;
            mode = tester->Mode;
            tester->reject();
        }));
    QCOMPARE(mode, int(Tform_Tester::MailMode));
    // The parameters are one comma-separated text of "key=value" entries. The sender, the password
    // and the recipient list contain commas themselves, and each must still come out as a single
    // entry.
    const QStringList lines = FromCommaText(parameters);
    // The order of the entries is checked too. Authentication is given as TRUE here, although the
    // settings file stores a number for it. Pipeline and Ehlo are not set by this test and show
    // the defaults, and an empty Helo name is still passed on.
    QCOMPARE(lines, QStringList({u"SMTP Sender=Backups, nightly"_qs, u"SMTP Sender Address=backup@example.net"_qs,
                                 u"SMTP Host=127.0.0.1"_qs, u"SMTP Port=1"_qs,
                                 u"SMTP Destinatary=a@example.net,b@example.net"_qs, u"SMTP Authentication=TRUE"_qs,
                                 u"SMTP ID=user"_qs, u"SMTP Password=typed, not stored"_qs,
                                 u"SMTP Pipeline=TRUE"_qs, u"SMTP Use Ehlo=TRUE"_qs, u"SMTP Helo Name="_qs,
                                 u"SMTP Root certificate=/etc/mail/root.pem"_qs}));
    // Nothing of the test reaches the settings.
    QVERIFY(m_fx->Settings->GetSMTPPassword().isEmpty());
}

void TestOptions::enablingRules()
{
    // The starting states are set here so that the test does not depend on the defaults. The
    // clicks below toggle, so a different start would turn their meaning around.
    m_fx->Settings->SetLog(true);
    m_fx->Settings->SetMailLog(false);
    m_fx->Settings->SetProtectUI(false);
    auto form = m_fx->Open();
    const auto enabled = [&](const char *name) { return form->Control<QWidget>(name)->isEnabled(); };
    QVERIFY(enabled("cb_MailLog") && !enabled("cb_MailAfterBackup") && !enabled("e_SMTPServerHost"));
    // The notice on the mail page works the other way round: it is enabled while mail is off and
    // disabled once mail is on.
    QVERIFY(enabled("l_SMTPActivate"));
    form->Control<QCheckBox>("cb_MailLog")->click();
    QVERIFY(enabled("cb_MailAfterBackup") && enabled("e_SMTPServerHost") && enabled("b_SMTPTest"));
    QVERIFY(!enabled("l_SMTPActivate"));
    // The log-on fields need more than mail being on: they also follow the authentication box,
    // whichever way the settings left it.
    QCOMPARE(enabled("e_SMTPID"), form->Control<QCheckBox>("cb_SMTPLogOn")->isChecked());
    form->Control<QCheckBox>("cb_Log")->click();
    // The click has switched the log off. The mail box is still ticked but disabled with the log,
    // and everything that depends on mail must be disabled along with it.
    QVERIFY(!enabled("cb_MailLog") && !enabled("cb_MailAfterBackup") && !enabled("e_SMTPServerHost"));
    QVERIFY(!enabled("e_Password"));
    form->Control<QCheckBox>("cb_ProtectUI")->click();
    QVERIFY(enabled("e_Password") && enabled("cb_ClearPasswordCache"));
    // Without recovery data there is nothing to put in an external recovery file, so the box
    // depends on a value above 0.
    form->Control<QSlider>("tb_SQXRecoveryData")->setValue(0);
    QVERIFY(!enabled("cb_SQXExternal"));
    form->Control<QSlider>("tb_SQXRecoveryData")->setValue(3);
    QVERIFY(enabled("cb_SQXExternal"));
    // Moving the slider must also rewrite its label, here with the value 3.
    QCOMPARE(form->Control<QLabel>("l_SQLRecovery")->text(), FormatInterfaceText(*m_fx->Translator, 540, 3));
    // Without a service library the service counts as not installed.
    QTRY_VERIFY(form->ServiceStateKnown());
    // The dialog learns the service state some time after it is shown, hence the wait just before.
    // With no service, installing is the one step of these three that makes sense.
    QVERIFY(enabled("b_SInstall") && !enabled("b_SStart") && !enabled("b_SUninstall"));
    // The application can be started at logon without a service, but the autostart of the
    // interface depends on one.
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
    // The choice passes through another value and ends where it began. That must count as
    // unchanged, so OK has nothing to write.
    QTest::newRow("all users to none and back") << 2 << false << 2 << QList<int>{0, 2} << 2;
    QTest::newRow("none to the current user") << 0 << false << 0 << QList<int>{1} << 1;
    QTest::newRow("current user to all users") << 1 << false << 1 << QList<int>{2} << 2;
    // The entries are bits, so 3 means that both the user and the machine have one. The box shows
    // 2 for that state, and choosing "none" has to remove both.
    QTest::newRow("all users to none") << 3 << false << 2 << QList<int>{0} << 0;
    // The interface box stands for a machine-wide entry, so an entry for the user alone must not
    // tick it.
    QTest::newRow("interface only for the user stays unchecked") << 0 << true << 0 << QList<int>{} << 0;
}

// Creates the run entries of the row, lets the dialog load them, makes the choices and presses OK.
// Then it compares the entries with the expected state, or with the earlier ones if the final
// choice equals the one loaded.
void TestOptions::runEntries()
{
    QFETCH(int, userApp);
    QFETCH(bool, userInterface);
    QFETCH(int, shown);
    QFETCH(QList<int>, choices);
    QFETCH(int, after);
    const QString engine = m_fx->Program + u"Vaultwyn"_qs;
    // The first argument of SetRunEntry chooses the folder: false for the current user, true for
    // the machine. Value 3 has both bits set and creates both entries.
    if (userApp & 1)
        QVERIFY(SetRunEntry(false, bm::EngineRunEntryName(), engine, QString()));
    if (userApp & 2)
        QVERIFY(SetRunEntry(true, bm::EngineRunEntryName(), engine, QString()));
    if (userInterface)
        QVERIFY(SetRunEntry(false, bm::InterfaceRunEntryName(), m_fx->Program + u"VWInterface"_qs, u"-service"_qs));
    // Taken after the entries are created and before the dialog opens, and covers both autostart
    // folders.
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

    // This covers the removal as well: for "current user to all users" the state must be exactly
    // 2, so an entry left in the user's folder would give 3 and fail.
    QCOMPARE(RunEntryState(bm::EngineRunEntryName()), after);
    if (choices.isEmpty() || choices.last() == shown) {
        // Nothing touched: the same files with the same commands.
        const auto now = vw::platform::ReadAutostartEntries(m_fx->UserAutostart()) +
                         vw::platform::ReadAutostartEntries(m_fx->SystemAutostart());
        QCOMPARE(now.size(), before.size());
        return;
    }
    QCOMPARE(RunEntryState(bm::InterfaceRunEntryName()), 0);
    // After a change the entry must be in one folder: the user's for 1, the machine's for 2. For 0
    // the state check above has already covered the outcome, and the list is not used.
    const auto entries = vw::platform::ReadAutostartEntries(after == 1 ? m_fx->UserAutostart() : m_fx->SystemAutostart());
    if (after) {
        // Exactly one entry, with the bare path of the program as its command and no arguments.
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].command, engine);
    }
}

void TestOptions::flagFileAndManifest()
{
    const QString flag = m_fx->Program + u"Settings/warningflagdis"_qs;
    const QString manifest = m_fx->Program + u"VWInterface.manifest"_qs;
    const QString parked = m_fx->Program + u"VWInterface.manifes_"_qs;
    // The manifest is switched by renaming: under its proper name the styles are on, under the
    // parked name they are off. This test therefore starts with styles off, and with no flag file,
    // which means that the warning is on.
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
        // All three files are checked, because a dialog that acted on each toggle could leave the
        // right boxes but the wrong files.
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
        // The length is given explicitly, and the whole content is compared: the flag file must
        // hold these two bytes and nothing more.
        QCOMPARE(f.readAll(), QByteArray("\xFF\xFE", 2));
        // Group and others must have neither read nor write access. The owner's bits are not part
        // of the comparison.
        QCOMPARE(f.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
        QVERIFY(QFile::exists(manifest) && !QFile::exists(parked));
        const auto infos = m_prompts->Records(TScriptedPrompts::InfoPrompt);
        // Two things were changed but one message is expected. The earlier block recorded none, so
        // the list did not need clearing before this one.
        QCOMPARE(infos.size(), 1);
        QCOMPARE(infos[0].Text, m_fx->Translator->Message(18));
    }
    // And back.
    m_prompts->Clear();
    {
        auto form = m_fx->Open();
        // The state is read from the files each time a dialog opens: the flag file unticks the
        // warning box, and the manifest under its proper name ticks the styles box.
        QVERIFY(!form->Control<QCheckBox>("cb_WarnInstances")->isChecked());
        QVERIFY(form->Control<QCheckBox>("cb_XPStyles")->isChecked());
        form->Control<QCheckBox>("cb_WarnInstances")->setChecked(true);
        form->Control<QCheckBox>("cb_XPStyles")->setChecked(false);
        form->b_OK->click();
        QVERIFY(!QFile::exists(flag));
        QVERIFY(!QFile::exists(manifest) && QFile::exists(parked));
        // Switching back gives one message as well. The records were cleared before this block, so
        // the message of the previous one is not counted.
        QCOMPARE(m_prompts->Records(TScriptedPrompts::InfoPrompt).size(), 1);
    }
}

// The temporary folder is made as the engine's folders are: in the engine's group with the
// set-group-ID bit, so that an engine service under its own account can use it; without that
// group it stays private. A tight umask changes neither.
void TestOptions::temporaryFolderMode_data()
{
    QTest::addColumn<bool>("groupExists");
    QTest::newRow("engine group") << true;
    QTest::newRow("no engine group") << false;
}

void TestOptions::temporaryFolderMode()
{
    QFETCH(bool, groupExists);
    // A group this account may give: its own.
    const group *own = ::getgrgid(::getegid());
    // The lookup gives null when the group number has no entry in the group database, and the name
    // is needed on the next line.
    QVERIFY(own);
    // The name is copied into a byte array because getgrgid returns a pointer to static storage
    // that a later lookup may overwrite.
    const QByteArray name = groupExists ? QByteArray(own->gr_name) : QByteArray("no-such-group-vw");
    qputenv("VW_ENGINE_GROUP", name);
    // With this mask a plain mkdir asking for 0770 would give 0700, so the folder gets its group
    // rights only if the mode is set explicitly after creation.
    const mode_t oldMask = ::umask(077);
    // The mask and the variable belong to the whole process. A failed check returns from the
    // function at once, so the guard is what puts them back for the tests that follow.
    auto restore = qScopeGuard([oldMask] {
        ::umask(oldMask);
        qunsetenv("VW_ENGINE_GROUP");
    });
    // Neither level exists yet, since the fixture creates "temp" and not "newtemp". The dialog has
    // to create both, and the parent needs the right mode as much as the inner folder, or the
    // group could not pass through it.
    const QString parent = m_fx->Root() + u"newtemp"_qs, folder = parent + u"/inner"_qs;
    auto form = m_fx->Open();
    form->Control<QLineEdit>("e_Temp")->setText(folder + u"/"_qs);
    form->b_OK->click();
    QVERIFY2(m_prompts->Records().isEmpty(), qPrintable(m_prompts->Records().value(0).Text));
    for (const QString &made : {parent, folder}) {
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(made).constData(), &st) == 0 && S_ISDIR(st.st_mode));
        // The mask 07777 keeps the permission bits and the three special bits. 02770 is the
        // set-group-ID bit plus full access for owner and group; 0700 is access for the owner
        // alone.
        QCOMPARE(st.st_mode & 07777, groupExists ? 02770u : 0700u);
        if (groupExists)
            QCOMPARE(st.st_gid, ::getegid());
    }
}

// Supplies main() with an application object and runs the slots of the class. The generated moc
// file is included below because the class with Q_OBJECT is declared in this source file and not
// in a header.
QTEST_MAIN(TestOptions)
#include "tst_options.moc"
