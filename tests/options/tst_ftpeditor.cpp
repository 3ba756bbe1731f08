// The FTP destination editor: every control of its tables, the validation, the enabling
// rules and the store rules, and the editor as other windows open it.

#include "model/FTPAddress.h"
#include "model/StoredPassword.h"
#include "model/bmTranslator.h"
#include "options/FeatureDialogs.h"
#include "options/interface_FTP.h"
#include "options/interface_Tester.h"
#include "support/FormFixture.h"
#include "support/ModalDriver.h"
#include "support/ScriptedPrompts.h"
#include "ui/FeatureDialogs.h"
#include "ui/OwnerDrawList.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

#include <functional>
#include <memory>

using vw::ui::TControlKind;
using vw::ui::TControlSpec;

namespace {

// Every text a distinct, recognisable value: interface text N is "I<N>", message N is "M<N>".
QMap<QString, QString> InterfaceTexts()
{
    // The two buttons get texts of their own, so a caption taken from the wrong key shows at once.
    // The numbered range covers the ids the control tables refer to, for example 252 becomes
    // "I252".
    QMap<QString, QString> t{{u"B_OK"_qs, u"OK!"_qs}, {u"B_CANCEL"_qs, u"Cancel!"_qs}};
    t.insert(u"182"_qs, u"I182"_qs);
    for (int id = 241; id <= 359; ++id)
        t.insert(QString::number(id), u"I"_qs + QString::number(id));
    return t;
}

// Message 53 is the question of the default button, 54 to 62 are the validation failures and 65 to
// 68 the titles of the file dialogs; 27 goes into their filter.
QMap<QString, QString> Messages()
{
    QMap<QString, QString> t;
    for (int id : {27, 43, 44, 45, 46})
        t.insert(QString::number(id), u"M"_qs + QString::number(id));
    for (int id = 53; id <= 68; ++id)
        t.insert(QString::number(id), u"M"_qs + QString::number(id));
    return t;
}

// The descriptor's fields by name, read and written as variants.
struct TField
{
    char Kind; // T text, S secret (held encrypted), I integer, B boolean
    std::function<QVariant(const TFTPAddress &)> Get;
    std::function<void(TFTPAddress &, const QVariant &)> Set;
};

// One entry for each field in the VW_FTP_FIELDS list, built on the first call and kept. A field
// added to that list appears here without further work, and everyFieldHasAControl() then fails
// until a control edits it.
const QMap<QString, TField> &Fields()
{
    static const QMap<QString, TField> fields = [] {
        QMap<QString, TField> m;
// The first letter of the kind becomes TField::Kind, and the initial value is ignored. The setter
// converts the variant to the member's own type, so one QVariant interface serves strings,
// integers and booleans alike.
#define VW_TEST_FIELD(kind, name, initial)                                                                    \
    m.insert(QStringLiteral(#name),                                                                            \
             TField{#kind[0], [](const TFTPAddress &a) { return QVariant::fromValue(a.name); },               \
                    [](TFTPAddress &a, const QVariant &v) { a.name = v.value<std::decay_t<decltype(a.name)>>(); }});
        VW_FTP_FIELDS(VW_TEST_FIELD)
#undef VW_TEST_FIELD
        return m;
    }();
    return fields;
}

// Page is the index in the stacked widget, or -1 for controls that sit on the form itself. Specs
// is a view and owns nothing, so the tables behind it have to outlive it.
struct TTable
{
    int Page;
    std::span<const TControlSpec> Specs;
};

// The form's own table comes first, so page i is found at index i + 1. controls_data() stores
// these indexes in its rows and controls() looks them up again on another form, which works
// because the order is the same for each form.
QList<TTable> Tables(Tform_FTP &form)
{
    QList<TTable> tables{{-1, Tform_FTP::FormControls()}};
    for (int i = 0; i < form.PageControl()->count(); ++i)
        tables.append({i, form.FtpPage(i)->Controls()});
    return tables;
}

// A valid address whose every TLS-dependent control is enabled.
TFTPAddress ValidAddress()
{
    // The host is set because OK refuses an empty one with message 54. TLS mode 1 is needed
    // because mode 0 disables the TLS controls and clears the data channel settings.
    TFTPAddress a;
    a.Host = u"files.example"_qs;
    a.TLSMode = 1;
    return a;
}

} // namespace

class TestFtpEditor : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each data row, so every row starts with no recorded prompts and no queued
    // answers. That is why the tests can compare record counts with fixed numbers.
    void init()
    {
        m_fixture = std::make_unique<TFormFixture>(InterfaceTexts(), Messages());
        m_prompts = std::make_unique<TScriptedPrompts>();
    }
    // Takes down in the reverse order of init().
    void cleanup()
    {
        m_prompts.reset();
        m_fixture.reset();
    }

    void formAndPages();
    void everyFieldHasAControl();
    void controls_data();
    void controls();
    void validation_data();
    void validation();
    void portFollowsTls_data();
    void portFollowsTls();
    void withoutTlsTheDataChannelIsClear();
    void proxyEnabling();
    void workingDirectory_data();
    void workingDirectory();
    void passwords();
    void defaultButton();
    void browse_data();
    void browse();
    void cancelKeepsTheAddress();
    void testButton();
    void openedByOtherWindows();
    void englishTextsFit();

private:
    // A dialog shown (not modal) on address, its controls loaded.
    std::unique_ptr<Tform_FTP> Open(const TFTPAddress &address)
    {
        // The address is assigned before show(), since showing is what loads the controls from it.
        // The dialog is not modal, so the caller goes on working with it directly.
        auto form = std::make_unique<Tform_FTP>();
        form->FTPAddress = address;
        form->show();
        // QVERIFY returns without a value and cannot be used in a function that returns a pointer,
        // so a time-out gives a warning here and the test goes on.
        if (!QTest::qWaitForWindowExposed(form.get(), 5000))
            qWarning("the dialog was not exposed");
        return form;
    }

    std::unique_ptr<TFormFixture> m_fixture;
    std::unique_ptr<TScriptedPrompts> m_prompts;
};

// Needs no shown window: title, menu and pages exist after construction. The menu texts and the
// page names are compared in order because a menu row and its page share one index.
void TestFtpEditor::formAndPages()
{
    Tform_FTP form;
    QCOMPARE(form.windowTitle(), u"I251"_qs);
    QVERIFY(form.findChild<QStackedWidget *>(u"pc_FTP"_qs));
    QCOMPARE(form.lb_Menu->Texts(), QStringList({u"I252"_qs, u"I253"_qs, u"I254"_qs, u"I255"_qs, u"I256"_qs}));
    const char *const pages[] = {"tab_Connection", "tab_Authentication", "tab_Advanced", "tab_SSLOptions",
                                 "tab_SSLFiles"};
    for (int i = 0; i < 5; ++i)
        QCOMPARE(form.PageControl()->widget(i)->objectName(), QString::fromLatin1(pages[i]));
    QCOMPARE(form.lb_Menu->sizeHintForRow(0), 25);
    QVERIFY(form.findChild<QPushButton *>(u"b_Test"_qs));
    QCOMPARE(form.CurrentPage(), 0);
    // Tag is the dialog's result: -1 until OK is accepted, then 8080. The other tests rely on both
    // values.
    QCOMPARE(form.Tag, -1);
}

// Compares the fields named in the control tables with the fields of the descriptor, in both
// directions: a control may not name an unknown field, two controls may not edit the same one, and
// no field may be left without a control.
void TestFtpEditor::everyFieldHasAControl()
{
    Tform_FTP form;
    QSet<QString> edited;
    // A control that edits nothing, such as a label, has an empty field name, not a null one,
    // which is why the first character is tested.
    for (const TTable &t : Tables(form))
        for (const TControlSpec &c : t.Specs)
            if (*c.Field) {
                QVERIFY2(Fields().contains(QString::fromLatin1(c.Field)), c.Field);
                QVERIFY2(!edited.contains(QString::fromLatin1(c.Field)), c.Field);
                edited.insert(QString::fromLatin1(c.Field));
            }
    QSet<QString> all(Fields().keyBegin(), Fields().keyEnd());
    all.remove(u"Reserved"_qs); // carried through, never shown
    QCOMPARE(edited, all);
}

void TestFtpEditor::controls_data()
{
    QTest::addColumn<int>("table");
    QTest::addColumn<int>("row");
    // Qt Test calls the data function before init(), so m_fixture is still empty here and the form
    // needs a fixture of its own to be built.
    TFormFixture fixture(InterfaceTexts(), Messages());
    Tform_FTP form;
    const QList<TTable> tables = Tables(form);
    for (int t = 0; t < tables.size(); ++t)
        for (int r = 0; r < int(tables[t].Specs.size()); ++r)
            QTest::newRow(tables[t].Specs[r].Name) << t << r;
}

// Checks one control of the tables per row: first its place and its texts, then, if it edits a
// field, the way of a value from the address into the control and back.
void TestFtpEditor::controls()
{
    QFETCH(int, table);
    QFETCH(int, row);
    auto form = Open(ValidAddress());
    const TTable t = Tables(*form)[table];
    const TControlSpec &c = t.Specs[row];
    const QString name = QString::fromLatin1(c.Name);

    QWidget *w = form->findChild<QWidget *>(name);
    QVERIFY2(w, c.Name);
    // The name must be unique in the whole form; otherwise findChild() could return a different
    // control than the one the table describes.
    QCOMPARE(form->findChildren<QWidget *>(name).size(), 1);
    if (t.Page >= 0)
        QVERIFY2(form->PageControl()->widget(t.Page)->isAncestorOf(w), "on its page");
    if (*c.Caption)
        QCOMPARE(vw::ui::CaptionOf(w), vw::ui::InterfaceText(*m_fixture->Translator, c.Caption));
    if (*c.Hint)
        QCOMPARE(vw::ui::HintOf(w), vw::ui::InterfaceText(*m_fixture->Translator, c.Hint));
    if (*c.Entries) {
        auto *box = qobject_cast<QComboBox *>(w);
        QVERIFY(box);
        // Entries is a comma-separated list of interface text ids, in the order of the drop-down.
        // An id of 260 would have to appear as "I260".
        const QStringList ids = QString::fromLatin1(c.Entries).split(u',');
        QCOMPARE(box->count(), ids.size());
        for (int i = 0; i < ids.size(); ++i)
            QCOMPARE(box->itemText(i), u"I"_qs + ids[i]);
    }
    if (c.Kind == TControlKind::PasswordEdit)
        QCOMPARE(qobject_cast<QLineEdit *>(w)->echoMode(), QLineEdit::Password);
    if (!*c.Field)
        return;

    // Round trip: a value unlike the default shows in the control, and OK stores it back
    // together with every other field unchanged.
    const QString fieldName = QString::fromLatin1(c.Field);
    const TField &field = Fields()[fieldName];
    TFTPAddress a = ValidAddress();
    // No control shows this field, so a value of its own proves that OK carries it over from the
    // loaded address.
    a.Reserved = u"kept as it is"_qs;
    QVariant shown;
    QVariant edited;
    switch (field.Kind) {
    case 'T':
        // Both texts start with a slash because the working directory gets one put in front when
        // it is missing. Without it, that field would come back different from what was typed.
        shown = QString(u"/shown "_qs + fieldName);
        edited = QString(u"/edited "_qs + fieldName);
        field.Set(a, shown);
        break;
    case 'S':
        shown = QString(u"secret, of "_qs + fieldName);
        edited = u"another secret"_qs;
        // The address holds the encrypted form while the control shows the plain text, so shown
        // stays plain and the field gets the result of StorePassword().
        field.Set(a, StorePassword(shown.toString()));
        break;
    case 'I':
        if (c.Kind == TControlKind::DropDown) {
            // Commas are one fewer than entries: a list of four ids has three commas, and 3 is the
            // last index. The edited value is then the entry before it.
            const int last = int(QString::fromLatin1(c.Entries).count(u',')); // the last entry
            shown = last;
            edited = name == u"cb_TLS" ? 1 : last - 1; // never back to "no TLS" here
        } else {
            shown = 4321;
            edited = 77;
        }
        field.Set(a, shown);
        break;
    case 'B':
        // The opposite of the default, so a control that was never loaded is noticed. For a field
        // that defaults to true, shown is false and edited is true again.
        shown = !field.Get(TFTPAddress()).toBool();
        edited = !shown.toBool();
        field.Set(a, shown);
        break;
    }
    // This destroys the first dialog and its widgets, so w has to be looked up again. Up to the
    // click on OK below, the new text lives in the control alone.
    form = Open(a);
    w = form->findChild<QWidget *>(name);
    if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        QCOMPARE(edit->text(), shown.toString());
        edit->setText(edited.toString());
    } else if (auto *check = qobject_cast<QCheckBox *>(w)) {
        QCOMPARE(check->isChecked(), shown.toBool());
        check->setChecked(edited.toBool());
    } else if (auto *box = qobject_cast<QComboBox *>(w)) {
        QCOMPARE(box->currentIndex(), shown.toInt());
        box->setCurrentIndex(edited.toInt());
    } else {
        QFAIL("a control of an unexpected kind edits a field");
    }

    // First unchanged: OK on the loaded values keeps the whole address.
    {
        // A second dialog is used because the first already holds the edited value. Comparing the
        // whole address also catches a control that changes a neighbouring field while loading or
        // storing.
        auto same = Open(a);
        same->b_OK->click();
        QCOMPARE(same->Tag, 8080);
        QCOMPARE(same->FTPAddress, a);
    }
    form->b_OK->click();
    QCOMPARE(form->Tag, 8080);
    const QVariant stored = field.Get(form->FTPAddress);
    // Secrets are compared after decryption, since the stored text is not the typed one.
    if (field.Kind == 'S')
        QCOMPARE(RestorePassword(stored.toString()), edited.toString());
    else
        QCOMPARE(stored, edited);
    QCOMPARE(form->FTPAddress.Reserved, u"kept as it is"_qs);
}

// Each row edits some controls of a valid address and names the expected message, page and focused
// control. For a combo box the text after the equals sign is an index.
void TestFtpEditor::validation_data()
{
    QTest::addColumn<QStringList>("edits"); // name=text pairs
    QTest::addColumn<int>("message");       // 0: passes
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("focus");

    QTest::newRow("empty host") << QStringList{u"e_Host="_qs} << 54 << 0 << u"e_Host"_qs;
    // The host is not trimmed before the check, so three spaces count as text.
    QTest::newRow("host of spaces passes") << QStringList{u"e_Host=   "_qs} << 0 << 0 << QString();
    QTest::newRow("port of letters") << QStringList{u"e_Port=ftp"_qs} << 55 << 0 << u"e_Port"_qs;
    // 4294967296 is 2 to the power of 32 and does not fit a 32-bit integer; it is refused with the
    // same message as letters.
    QTest::newRow("port past 32 bits") << QStringList{u"e_Port=4294967296"_qs} << 55 << 0 << u"e_Port"_qs;
    // Without a proxy the port cannot take the focus: the proxy type gets it.
    QTest::newRow("proxy port without a proxy") << QStringList{u"e_ProxyPort=abc"_qs} << 56 << 1 << u"cb_Proxy"_qs;
    // The edits are applied in order: choosing a proxy type first enables the port, which can then
    // take the focus itself.
    QTest::newRow("proxy port with a proxy") << QStringList{u"cb_Proxy=2"_qs, u"e_ProxyPort=abc"_qs} << 56 << 1
                                             << u"e_ProxyPort"_qs;
    QTest::newRow("data port") << QStringList{u"e_DataPort=1.5"_qs} << 57 << 2 << u"e_DataPort"_qs;
    // An empty number is refused and not read as zero.
    QTest::newRow("min port") << QStringList{u"e_MinPort="_qs} << 58 << 2 << u"e_MinPort"_qs;
    QTest::newRow("max port") << QStringList{u"e_MaxPort=x"_qs} << 59 << 2 << u"e_MaxPort"_qs;
    QTest::newRow("transfer time-out") << QStringList{u"e_TransferTO=10s"_qs} << 60 << 2 << u"e_TransferTO"_qs;
    QTest::newRow("connection time-out") << QStringList{u"e_ConnectionTO=-"_qs} << 61 << 2 << u"e_ConnectionTO"_qs;
    QTest::newRow("verify depth") << QStringList{u"e_VerifyDepth=two"_qs} << 62 << 3 << u"e_VerifyDepth"_qs;
    // The edits are listed against the order of the checks, which shows that the validation order
    // decides and not the order of typing: the port on page 0 is reported before those on pages 2
    // and 3.
    QTest::newRow("first failure wins") << QStringList{u"e_VerifyDepth=two"_qs, u"e_MaxPort=x"_qs, u"e_Port=ftp"_qs}
                                        << 55 << 0 << u"e_Port"_qs;
    // Both values are whole numbers that fit an integer, and nothing more is asked of a port.
    QTest::newRow("ranges are not checked") << QStringList{u"e_Port=-5"_qs, u"e_MaxPort=99999"_qs} << 0 << 0 << QString();
}

void TestFtpEditor::validation()
{
    QFETCH(QStringList, edits);
    QFETCH(int, message);
    QFETCH(int, page);
    QFETCH(QString, focus);

    const TFTPAddress before = ValidAddress();
    auto form = Open(before);
    form->ShowPage(4); // away from every failing page
    for (const QString &e : edits) {
        // The first section is the control's name and everything after the equals sign is the
        // value, which may be empty: "e_Host=" clears the host.
        const QString name = e.section(u'=', 0, 0);
        if (auto *box = form->findChild<QComboBox *>(name)) {
            box->setCurrentIndex(e.section(u'=', 1).toInt());
            continue;
        }
        auto *edit = form->findChild<QLineEdit *>(name);
        QVERIFY2(edit, qPrintable(name));
        edit->setText(e.section(u'=', 1));
    }
    form->b_OK->click();
    const auto infos = m_prompts->Records(TScriptedPrompts::InfoPrompt);
    if (message == 0) {
        QCOMPARE(infos.size(), 0);
        QCOMPARE(form->Tag, 8080);
        return;
    }
    // One message even when several fields are wrong, as in the row with three bad values:
    // checking stops at the first failure.
    QCOMPARE(infos.size(), 1);
    QCOMPARE(infos[0].Text, u"M"_qs + QString::number(message));
    QCOMPARE(infos[0].Caption, u"Vaultwyn 5.3 Server"_qs);
    QCOMPARE(form->CurrentPage(), page);
    QCOMPARE(form->lb_Menu->currentRow(), page);
    auto *focused = form->findChild<QWidget *>(focus);
    // QWidget::focusWidget() gives the focus child of this window even while the window is not
    // active, so the test does not depend on the desktop activating it.
    QCOMPARE(form->focusWidget(), focused);
    // The whole text is selected so that typing replaces it. For an empty edit both sides are
    // empty, and the row that ends on a combo box skips this.
    if (auto *edit = qobject_cast<QLineEdit *>(focused))
        QCOMPARE(edit->selectedText(), edit->text());
    // Nothing stored, the dialog still open.
    QCOMPARE(form->Tag, -1);
    QVERIFY(form->isVisible());
    QCOMPARE(form->FTPAddress, before);
}

// Index 2 of the TLS box sets port 990; leaving it for 1 or 0, or choosing 3, sets 21. Each row
// starts from no TLS with 2121 typed, so the typed port is overwritten in all of them.
void TestFtpEditor::portFollowsTls_data()
{
    QTest::addColumn<QList<int>>("choices");
    QTest::addColumn<QString>("port");
    QTest::newRow("implicit") << QList<int>{2} << u"990"_qs;
    QTest::newRow("implicit, then explicit") << QList<int>{2, 1} << u"21"_qs;
    QTest::newRow("required over a typed port") << QList<int>{3} << u"21"_qs;
    QTest::newRow("back to none") << QList<int>{2, 0} << u"21"_qs;
}

void TestFtpEditor::portFollowsTls()
{
    QFETCH(QList<int>, choices);
    QFETCH(QString, port);
    TFTPAddress a = ValidAddress();
    // Starting at index 0 makes the first choice of each row a real change; setting a combo box to
    // its current index emits no currentIndexChanged.
    a.TLSMode = 0;
    auto form = Open(a);
    form->tab_Connection->e_Port->setText(u"2121"_qs);
    for (int choice : choices)
        form->tab_Authentication->cb_TLS->setCurrentIndex(choice);
    QCOMPARE(form->tab_Connection->e_Port->text(), port);

    // Loading an address never touches its port.
    a.TLSMode = 2;
    // If loading applied the port rule, mode 2 would turn 2121 into 990 and a saved custom port
    // would be lost on opening.
    a.Port = 2121;
    auto loaded = Open(a);
    QCOMPARE(loaded->tab_Connection->e_Port->text(), u"2121"_qs);
}

// Without TLS there is nothing to protect the data channel with, so the protection level goes to
// 0, CCC is unchecked and the TLS controls on all four later pages are disabled. Controls that do
// not depend on TLS stay usable.
void TestFtpEditor::withoutTlsTheDataChannelIsClear()
{
    TFTPAddress a = ValidAddress();
    a.TLSMode = 1;
    a.DataProtection = 1;
    a.UseCCC = true;
    auto form = Open(a);
    TFtpAuthenticationPage *auth = form->tab_Authentication;
    QCOMPARE(auth->cb_DPP->currentIndex(), 1);
    QVERIFY(form->tab_Advanced->cb_CCC->isChecked());

    auth->cb_TLS->setCurrentIndex(0);
    QCOMPARE(auth->cb_DPP->currentIndex(), 0);
    QVERIFY(!form->tab_Advanced->cb_CCC->isChecked());
    for (QWidget *w : QList<QWidget *>{auth->cb_AuthenticationType, auth->cb_DPP, form->tab_Advanced->cb_CCC,
                                       form->tab_SSLOptions->cb_SSLMethod, form->tab_SSLOptions->cb_Peer,
                                       form->tab_SSLOptions->e_VerifyDepth, form->tab_SSLFiles->e_Key,
                                       form->tab_SSLFiles->b_BrowseRoot, form->tab_SSLFiles->e_VerifyDirs})
        QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
    QVERIFY(form->tab_Advanced->cb_Passive->isEnabled());

    // Turning TLS on again enables the controls but does not bring the earlier values back:
    // protection was 1 and is now 0.
    auth->cb_TLS->setCurrentIndex(1);
    QCOMPARE(auth->cb_DPP->currentIndex(), 0);
    QVERIFY(!form->tab_Advanced->cb_CCC->isChecked());
    QVERIFY(form->tab_Advanced->cb_CCC->isEnabled());
    QVERIFY(form->tab_SSLFiles->b_BrowseRoot->isEnabled());

    // The same rule applies to an address loaded without TLS.
    a.TLSMode = 0;
    // The address still carries protection 1 and UseCCC true. They are cleared while loading, so
    // OK stores the cleared values and such an address does not come back unchanged.
    auto loaded = Open(a);
    QCOMPARE(loaded->tab_Authentication->cb_DPP->currentIndex(), 0);
    QVERIFY(!loaded->tab_Advanced->cb_CCC->isChecked());
    loaded->b_OK->click();
    QCOMPARE(loaded->FTPAddress.DataProtection, 0);
    QCOMPARE(loaded->FTPAddress.UseCCC, false);
}

// The proxy type at index 0 means no proxy and disables the eight labels and edits below it. A
// type such as index 3 enables them together, and going back to 0 disables them again.
void TestFtpEditor::proxyEnabling()
{
    auto form = Open(ValidAddress());
    TFtpAuthenticationPage *auth = form->tab_Authentication;
    const QList<QWidget *> proxyControls{auth->l_ProxyHost, auth->e_ProxyHost, auth->l_ProxyPort, auth->e_ProxyPort,
                                         auth->l_ProxyID,   auth->e_ProxyID,   auth->l_ProxyPassword,
                                         auth->e_ProxyPassword};
    for (QWidget *w : proxyControls)
        QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
    auth->cb_Proxy->setCurrentIndex(3);
    for (QWidget *w : proxyControls)
        QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
    auth->cb_Proxy->setCurrentIndex(0);
    QVERIFY(!auth->e_ProxyHost->isEnabled());
}

// A path without a leading slash gets one, an empty path becomes the root, and an absolute path
// stays as it is.
void TestFtpEditor::workingDirectory_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("relative") << u"backup/daily"_qs << u"/backup/daily"_qs;
    QTest::newRow("empty") << QString() << u"/"_qs;
    QTest::newRow("absolute") << u"/srv/backup"_qs << u"/srv/backup"_qs;
}

// The slash is added when OK stores the address, so the stored field is compared and not the text
// of the control.
void TestFtpEditor::workingDirectory()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    auto form = Open(ValidAddress());
    form->tab_Connection->e_Working->setText(typed);
    form->b_OK->click();
    QCOMPARE(form->Tag, 8080);
    QCOMPARE(form->FTPAddress.WorkingDirectory, stored);
}

// Covers a password that can be decrypted and one that cannot. The second shows as an empty edit,
// and OK then replaces the unreadable text with the cipher of an empty password.
void TestFtpEditor::passwords()
{
    TFTPAddress a = ValidAddress();
    a.Password = StorePassword(u"s3cret"_qs);
    a.ProxyPassword = u"not a stored password"_qs; // does not decrypt
    auto form = Open(a);
    QCOMPARE(form->tab_Connection->e_Password->text(), u"s3cret"_qs);
    QCOMPARE(form->tab_Authentication->e_ProxyPassword->text(), QString());
    form->b_OK->click();
    QCOMPARE(form->Tag, 8080);
    // Stored protected: the address never holds the plain text.
    QVERIFY(!form->FTPAddress.EncodeAddress().contains(u"s3cret"_qs));
    QCOMPARE(RestorePassword(form->FTPAddress.Password), u"s3cret"_qs);
    QCOMPARE(form->FTPAddress.ProxyPassword, EmptyPasswordCipher());
}

void TestFtpEditor::defaultButton()
{
    // These fields are set to values unlike the defaults, so a reset that skips one of them is
    // noticed.
    TFTPAddress a = ValidAddress();
    a.Port = 2121;
    a.WorkingDirectory = u"/in"_qs;
    a.SSLMode = 1;
    a.Nagle = false;
    auto form = Open(a);
    form->tab_Connection->e_ID->setText(u"typed"_qs);

    // The answer is queued before the click, because the click asks the question and needs the
    // reply before it returns.
    m_prompts->QueueQuestion(KesBox::IdNo);
    form->b_Default->click();
    auto questions = m_prompts->Records(TScriptedPrompts::QuestionPrompt);
    QCOMPARE(questions.size(), 1);
    QCOMPARE(questions[0].Text, u"M53"_qs);
    // The low four bits of the style hold the set of buttons; the mask leaves out whatever else
    // the style carries.
    QCOMPARE(questions[0].Style & 0x0F, KesBox::YesNo);
    QCOMPARE(form->tab_Connection->e_ID->text(), u"typed"_qs);
    QCOMPARE(form->tab_Connection->e_Port->text(), u"2121"_qs);
    // After No, both the typed text in the controls and the loaded address are as they were.
    QCOMPARE(form->FTPAddress, a);

    m_prompts->QueueQuestion(KesBox::IdYes);
    form->b_Default->click();
    // Yes resets the address itself at once, without waiting for OK, and reloads the controls from
    // it. The typed ID is gone as well, though it was never stored.
    QCOMPARE(form->FTPAddress, TFTPAddress());
    QCOMPARE(form->tab_Connection->e_Host->text(), QString());
    QCOMPARE(form->tab_Connection->e_ID->text(), QString());
    QCOMPARE(form->tab_Connection->e_Port->text(), u"21"_qs);
    QCOMPARE(form->tab_Connection->e_Working->text(), u"/"_qs);
    QCOMPARE(form->tab_Authentication->cb_AuthenticationType->currentIndex(), 4);
    QCOMPARE(form->tab_Authentication->e_ProxyPort->text(), u"8080"_qs);
    QCOMPARE(form->tab_SSLOptions->cb_SSLMode->currentIndex(), 3);
    QVERIFY(form->tab_SSLOptions->cb_Nagle->isChecked());
    QVERIFY(!form->tab_SSLOptions->cb_Nagle->isEnabled()); // no TLS by default
    QCOMPARE(form->tab_Advanced->e_TransferTO->text(), u"10000"_qs);
}

// Ties each button to the edit it fills and to the title of its file dialog.
void TestFtpEditor::browse_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("title");
    QTest::newRow("certificate") << u"b_BrowseCertificate"_qs << u"e_CertificateFile"_qs << u"M65"_qs;
    QTest::newRow("cipher") << u"b_BrowseCipher"_qs << u"e_Cipher"_qs << u"M66"_qs;
    QTest::newRow("key") << u"b_BrowseKey"_qs << u"e_Key"_qs << u"M67"_qs;
    QTest::newRow("root") << u"b_BrowseRoot"_qs << u"e_Root"_qs << u"M68"_qs;
}

void TestFtpEditor::browse()
{
    QFETCH(QString, button);
    QFETCH(QString, edit);
    QFETCH(QString, title);
    auto form = Open(ValidAddress());
    auto *b = form->findChild<QPushButton *>(button);
    auto *e = form->findChild<QLineEdit *>(edit);
    e->setText(u"before"_qs);

    // With no file queued the prompt answers as if cancelled, and the edit has to keep its text.
    b->click(); // cancelled
    QCOMPARE(e->text(), u"before"_qs);
    m_prompts->QueueFiles({u"/etc/ssl/chosen.pem"_qs});
    b->click();
    QCOMPARE(e->text(), u"/etc/ssl/chosen.pem"_qs);

    const auto asked = m_prompts->Records(TScriptedPrompts::FilePrompt);
    // Both clicks asked, so the record at index 1 belongs to the second one. The filter text is
    // built from message 27.
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked[1].Text, title);
    QCOMPARE(asked[1].Extra, u"M27 (*.*)|*.*"_qs);
    QCOMPARE(asked[1].Style, int(TFileDialogW::Open));
    QCOMPARE(asked[1].Owner, form.get());
}

void TestFtpEditor::cancelKeepsTheAddress()
{
    const TFTPAddress a = ValidAddress();
    auto form = Open(a);
    form->tab_Connection->e_Host->setText(u"elsewhere"_qs);
    // This also rewrites the port edit to 990, so several controls differ from the address when
    // Cancel is clicked.
    form->tab_Authentication->cb_TLS->setCurrentIndex(2);
    form->b_Cancel->click();
    QCOMPARE(form->Tag, -1);
    QCOMPARE(form->FTPAddress, a);
}

// Test validates, stores the edited values and opens the tester in FTP mode on them; a later
// Cancel still leaves the caller's address alone.
void TestFtpEditor::testButton()
{
    // Registers the dialogs that FeatureDialogs() hands out; the editor is opened through it
    // below, as other windows do.
    vw::options::InstallFeatureDialogs();
    TFTPAddress a = ValidAddress();
    auto form = Open(a);
    form->tab_Connection->e_Port->setText(u"x"_qs);
    form->b_Test->click();   // refused: no tester opens
    QCOMPARE(m_prompts->Records(TScriptedPrompts::InfoPrompt).size(), 1);
    form->reject();

    QString address = a.EncodeAddress();
    const QString original = address;
    bool ok = true;
    // The first function blocks inside the modal dialog, and the second works on the open dialog
    // and has to close it, or the first would not return. A false result ends the test.
    if (!DriveModal<Tform_FTP>(
            "the FTP editor", [&] { ok = vw::ui::FeatureDialogs().EditFtpAddress(nullptr, address); },
            [](Tform_FTP *editor) {
                editor->tab_Connection->e_Host->setText(u"127.0.0.1"_qs);
                editor->tab_Connection->e_Port->setText(u"1"_qs);
                editor->tab_Connection->e_Working->setText(u"daily"_qs);
                QString tested;
                // The click on Test blocks as well, so the tester is driven from inside the
                // editor's callback. Its parameters are copied before reject() closes it.
                if (!DriveModal<Tform_Tester>(
                        "the connection tester", [&] { editor->b_Test->click(); },
                        [&](Tform_Tester *tester) {
                            QCOMPARE(tester->Mode, Tform_Tester::FtpMode);
                            tested = tester->FTPParameters;
                            tester->reject();
                        }))
                    return;
                TFTPAddress t;
                QVERIFY(t.ParseAddress(tested));
                QCOMPARE(t.Host, u"127.0.0.1"_qs);
                QCOMPARE(t.Port, 1);
                // The typed "daily" reaches the tester as "/daily", so Test applies the same store
                // rule as OK.
                QCOMPARE(t.WorkingDirectory, u"/daily"_qs);
                // Test has already written the edited values into the editor's own address. The
                // caller's text stays the same all the same, because Cancel does not copy that
                // address out.
                QCOMPARE(editor->FTPAddress.EncodeAddress(), tested);
                editor->b_Cancel->click();
            }))
        return;
    QVERIFY(!ok);
    QCOMPARE(address, original);
}

// Opens the editor three times through the function other windows use, on an address in text form:
// cancelled, accepted, and with a text that cannot be parsed.
void TestFtpEditor::openedByOtherWindows()
{
    vw::options::InstallFeatureDialogs();
    TFTPAddress a = ValidAddress();
    a.Reserved = u"r"_qs;
    const QString original = a.EncodeAddress();

    QString address = original;
    // Starts as true so that the false of a cancelled editor is a real result. The later openings
    // also expect the opposite of the value left by the one before.
    bool ok = true;
    if (!DriveModal<Tform_FTP>(
            "the FTP editor", [&] { ok = vw::ui::FeatureDialogs().EditFtpAddress(nullptr, address); },
            [](Tform_FTP *form) {
                QCOMPARE(form->tab_Connection->e_Host->text(), u"files.example"_qs);
                form->tab_Connection->e_Host->setText(u"changed.example"_qs);
                form->b_Cancel->click();
            }))
        return;
    QVERIFY(!ok);
    QCOMPARE(address, original);

    if (!DriveModal<Tform_FTP>(
            "the FTP editor", [&] { ok = vw::ui::FeatureDialogs().EditFtpAddress(nullptr, address); },
            [](Tform_FTP *form) {
                form->tab_Connection->e_Host->setText(u"changed.example"_qs);
                form->tab_Connection->e_Working->setText(u"daily"_qs);
                form->b_OK->click();
            }))
        return;
    QVERIFY(ok);
    TFTPAddress back;
    QVERIFY(back.ParseAddress(address));
    QCOMPARE(back.Host, u"changed.example"_qs);
    QCOMPARE(back.WorkingDirectory, u"/daily"_qs);
    // The field without a control survives parsing, editing and encoding.
    QCOMPARE(back.Reserved, u"r"_qs);

    // A text that is no address opens on the defaults.
    address = u"not an address"_qs;
    // An unreadable text raises no error: the editor shows an empty host and port 21. After the
    // rejection the caller keeps its own text, not the encoded defaults.
    if (!DriveModal<Tform_FTP>(
            "the FTP editor", [&] { ok = vw::ui::FeatureDialogs().EditFtpAddress(nullptr, address); },
            [](Tform_FTP *form) {
                QCOMPARE(form->tab_Connection->e_Port->text(), u"21"_qs);
                QCOMPARE(form->tab_Connection->e_Host->text(), QString());
                form->reject();
            }))
        return;
    QVERIFY(!ok);
    QCOMPARE(address, u"not an address"_qs);
}

void TestFtpEditor::englishTextsFit()
{
    // With the shipped English texts every page fits the dialog's size: nothing is clipped.
    TTranslator english(QStringLiteral(VW_BIN_DIR "/Languages/"), QStringLiteral(VW_BIN_DIR "/"));
    // Checked first, because with missing texts the sizes below would be measured on the not-found
    // text and say nothing about the English one.
    QVERIFY2(english.InterfaceText(252) != TTranslator::NotFoundText(), qPrintable(english.CreateError()));
    // The form takes its texts from this environment, so it is set before the form is built. The
    // inner block destroys the form before the environment changes back.
    Forms::SetEnvironment(&english, m_fixture->UISettings.get());
    {
        Tform_FTP form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // A stacked widget's minimum covers all its pages, not just the visible one, so one look
        // at the first page is enough to measure all five.
        const QSize least = form.minimumSizeHint();
        QVERIFY2(least.width() <= 494 && least.height() <= 361,
                 qPrintable(u"needs %1 x %2"_qs.arg(least.width()).arg(least.height())));
        QCOMPARE(form.size(), QSize(494, 361));
    }
    // The English translator is a local object and ends with this function, so the environment
    // must point to the fixture's translator again before that.
    Forms::SetEnvironment(m_fixture->Translator.get(), m_fixture->UISettings.get());
}

// The test class is declared in this source file, so the moc output included below has to come
// after it.
QTEST_MAIN(TestFtpEditor)
#include "tst_ftpeditor.moc"
