/*
 * Edits one FTP address in a dialog of five pages. FTPAddress is the shared state: LoadControls
 * has each page copy its fields from it into the controls, and Store has each page write them
 * back. Validate checks the texts first, so that Store does not have to fall back on default
 * numbers. Two rules span the controls: the proxy type enables the proxy fields inside its own
 * page, while the TLS mode enables controls on three pages and is therefore handled by the dialog.
 * Captions come from the control tables, which are applied once in the constructor.
 */
#include "options/interface_FTP.h"

#include "options/interface_Tester.h"

#include "model/Conversions.h"
#include "model/StoredPassword.h"
#include "model/UISettings.h"
#include "model/bmConstants.h"
#include "model/bmTranslator.h"
#include "ui/FormEnvironment.h"
#include "ui/Images.h"
#include "ui/KesDialogsW.h"
#include "ui/OwnerDrawList.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

using vw::ui::TControlKind;
using vw::ui::TControlSpec;

namespace {

// The names b_Test and b_Default have to equal the object names set in the constructor of
// Tform_FTP. The same holds for the page tables below and the names their constructors pass to
// Named, PasswordEdit and BrowseButton.
constexpr TControlSpec FormTable[] = {
    {"b_OK", TControlKind::Button, "B_OK"},
    {"b_Cancel", TControlKind::Button, "B_CANCEL"},
    {"b_Test", TControlKind::Button, "267", "268"},
    {"b_Default", TControlKind::Button, "358", "359"},
};

// A label and its edit carry the same hint number, as 258 for the host. The last column names the
// member of TFTPAddress that the page's Load and Store use for the control.
constexpr TControlSpec ConnectionTable[] = {
    {"l_Host", TControlKind::Label, "257", "258"},
    {"e_Host", TControlKind::Edit, "", "258", "Host"},
    {"l_Port", TControlKind::Label, "259", "260"},
    {"e_Port", TControlKind::Edit, "", "260", "Port"},
    {"l_ID", TControlKind::Label, "261", "262"},
    {"e_ID", TControlKind::Edit, "", "262", "UserName"},
    {"l_Password", TControlKind::Label, "263", "264"},
    {"e_Password", TControlKind::PasswordEdit, "", "264", "Password"},
    {"l_Working", TControlKind::Label, "265", "266"},
    {"e_Working", TControlKind::Edit, "", "266", "WorkingDirectory"},
};

// The order of the entries in a drop-down list is part of the stored data, because Load and Store
// exchange the bare index. In cb_TLS the first entry, 270, has index 0 and counts as no TLS, and
// the third, 272, has index 2 and is the implicit mode with port 990. Moving an entry would change
// the meaning of saved addresses.
constexpr TControlSpec AuthenticationTable[] = {
    {"l_TLS", TControlKind::Label, "269", "295"},
    {"cb_TLS", TControlKind::DropDown, "", "295", "TLSMode", "270,271,272,273"},
    {"l_AuthenticationType", TControlKind::Label, "274", "296"},
    {"cb_AuthenticationType", TControlKind::DropDown, "", "296", "AuthenticationType", "275,276,277,278,279"},
    {"l_DPP", TControlKind::Label, "280", "297"},
    {"cb_DPP", TControlKind::DropDown, "", "297", "DataProtection", "281,282"},
    {"gb_Proxy", TControlKind::Group, "283"},
    {"cb_Proxy", TControlKind::DropDown, "", "298", "ProxyType", "285,286,287,288,289,290,291,292,293,294"},
    {"l_ProxyHost", TControlKind::Label, "284", "299"},
    {"e_ProxyHost", TControlKind::Edit, "", "299", "ProxyHost"},
    {"l_ProxyPort", TControlKind::Label, "300", "301"},
    {"e_ProxyPort", TControlKind::Edit, "", "301", "ProxyPort"},
    {"l_ProxyID", TControlKind::Label, "302", "303"},
    {"e_ProxyID", TControlKind::Edit, "", "303", "ProxyUserName"},
    {"l_ProxyPassword", TControlKind::Label, "304", "305"},
    {"e_ProxyPassword", TControlKind::PasswordEdit, "", "305", "ProxyPassword"},
};

// cb_UseIPv6 belongs to the member UseExtendedDataPort; the control and its field have different
// names here.
constexpr TControlSpec AdvancedTable[] = {
    {"l_DataPort", TControlKind::Label, "306", "307"},
    {"e_DataPort", TControlKind::Edit, "", "307", "DataPort"},
    {"l_MinPort", TControlKind::Label, "308", "309"},
    {"e_MinPort", TControlKind::Edit, "", "309", "MinPort"},
    {"l_MaxPort", TControlKind::Label, "310", "311"},
    {"e_MaxPort", TControlKind::Edit, "", "311", "MaxPort"},
    {"l_ExternalIP", TControlKind::Label, "312", "313"},
    {"e_ExternalIP", TControlKind::Edit, "", "313", "ExternalIP"},
    {"cb_Passive", TControlKind::CheckBox, "314", "315", "Passive"},
    {"l_TransferTimeOut", TControlKind::Label, "316", "317"},
    {"e_TransferTO", TControlKind::Edit, "", "317", "TransferTimeout"},
    {"l_ConnectionTimeout", TControlKind::Label, "318", "319"},
    {"e_ConnectionTO", TControlKind::Edit, "", "319", "ConnectionTimeout"},
    {"cb_MLIS", TControlKind::CheckBox, "320", "321", "UseMLIS"},
    {"cb_UseIPv6", TControlKind::CheckBox, "322", "323", "UseExtendedDataPort"},
    {"cb_CCC", TControlKind::CheckBox, "324", "325", "UseCCC"},
    {"cb_FastTrack", TControlKind::CheckBox, "326", "327", "NatFastTrack"},
};

// SSLMethod and SSLMode are stored as list indexes too, so their entries must keep their order.
// The three check boxes of the group have no hint.
constexpr TControlSpec SSLOptionsTable[] = {
    {"l_SSLMethod", TControlKind::Label, "328", "333"},
    {"cb_SSLMethod", TControlKind::DropDown, "", "333", "SSLMethod", "329,330,331,332"},
    {"l_SSLMode", TControlKind::Label, "334", "339"},
    {"cb_SSLMode", TControlKind::DropDown, "", "339", "SSLMode", "335,336,337,338"},
    {"cb_Nagle", TControlKind::CheckBox, "340", "341", "Nagle"},
    {"l_VerifyDepth", TControlKind::Label, "342", "343"},
    {"e_VerifyDepth", TControlKind::Edit, "", "343", "VerifyDepth"},
    {"gb_VerifyMode", TControlKind::Group, "344"},
    {"cb_Peer", TControlKind::CheckBox, "345", "", "VerifyPeer"},
    {"cb_Fail", TControlKind::CheckBox, "346", "", "FailIfNoPeer"},
    {"cb_ClientOnce", TControlKind::CheckBox, "347", "", "VerifyClientOnce"},
};

// The browse buttons have no caption number, since BrowseButton gives them their three dots. The
// folder list in e_VerifyDirs is typed by hand and has no button.
constexpr TControlSpec SSLFilesTable[] = {
    {"l_CertificateFile", TControlKind::Label, "348", "349"},
    {"e_CertificateFile", TControlKind::Edit, "", "349", "CertificateFile"},
    {"b_BrowseCertificate", TControlKind::Button, "", "182"},
    {"l_Cipher", TControlKind::Label, "350", "351"},
    {"e_Cipher", TControlKind::Edit, "", "351", "CipherList"},
    {"b_BrowseCipher", TControlKind::Button, "", "182"},
    {"l_Key", TControlKind::Label, "352", "353"},
    {"e_Key", TControlKind::Edit, "", "353", "KeyFile"},
    {"b_BrowseKey", TControlKind::Button, "", "182"},
    {"l_Root", TControlKind::Label, "354", "355"},
    {"e_Root", TControlKind::Edit, "", "355", "RootCertificate"},
    {"b_BrowseRoot", TControlKind::Button, "", "182"},
    {"l_VerifyDirs", TControlKind::Label, "356", "357"},
    {"e_VerifyDirs", TControlKind::Edit, "", "357", "VerifyFolders"},
};

// Creates a control under its parent, which then owns it, and gives it the object name used in the
// tables.
template <class W>
W *Named(QWidget *parent, const char *name)
{
    auto *w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// Character 42 is the asterisk, which replaces the masking character of the current style.
QLineEdit *PasswordEdit(QWidget *parent, const char *name)
{
    auto *e = Named<QLineEdit>(parent, name);
    e->setEchoMode(QLineEdit::Password);
    e->setStyleSheet(u"QLineEdit { lineedit-password-character: 42; }"_qs);
    return e;
}

QPushButton *BrowseButton(QWidget *parent, const char *name)
{
    auto *b = Named<QPushButton>(parent, name);
    b->setText(u"..."_qs);
    // Push buttons in a dialog are auto-default unless told otherwise; without this, Enter could
    // open a file dialog instead of pressing the dialog's default button.
    b->setAutoDefault(false);
    // The width follows the font: the measured width of the dots plus 24 pixels.
    b->setFixedWidth(b->fontMetrics().horizontalAdvance(u"..."_qs) + 24);
    return b;
}

// A label with its edit on one row of a form.
void AddRow(QFormLayout *form, QLabel *label, QWidget *field)
{
    // As the buddy, the field gets the focus when the label's shortcut key is pressed.
    label->setBuddy(field);
    form->addRow(label, field);
}

QFormLayout *NewForm()
{
    auto *form = new QFormLayout;
    // Both policies otherwise depend on the platform's style. Set here, they make the fields take
    // up the free width and keep each label beside its field.
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    return form;
}

QString Number(int value)
{
    return QString::number(value);
}

} // namespace

// ---------------------------------------------------------------------------------------------

TFtpConnectionPage::TFtpConnectionPage(QWidget *parent)
    : TFtpPage(parent)
    , l_Host(Named<QLabel>(this, "l_Host"))
    , e_Host(Named<QLineEdit>(this, "e_Host"))
    , l_Port(Named<QLabel>(this, "l_Port"))
    , e_Port(Named<QLineEdit>(this, "e_Port"))
    , l_ID(Named<QLabel>(this, "l_ID"))
    , e_ID(Named<QLineEdit>(this, "e_ID"))
    , l_Password(Named<QLabel>(this, "l_Password"))
    , e_Password(PasswordEdit(this, "e_Password"))
    , l_Working(Named<QLabel>(this, "l_Working"))
    , e_Working(Named<QLineEdit>(this, "e_Working"))
{
    auto *form = NewForm();
    AddRow(form, l_Host, e_Host);
    AddRow(form, l_Port, e_Port);
    AddRow(form, l_ID, e_ID);
    AddRow(form, l_Password, e_Password);
    AddRow(form, l_Working, e_Working);
    auto *outer = new QVBoxLayout(this);
    outer->addLayout(form);
    // The stretch takes the spare height, so the rows stay together at the top of the page.
    outer->addStretch(1);
}

std::span<const TControlSpec> TFtpConnectionPage::Controls() const
{
    return ConnectionTable;
}

void TFtpConnectionPage::Load(const TFTPAddress &a)
{
    e_Host->setText(a.Host);
    e_Port->setText(Number(a.Port));
    e_ID->setText(a.UserName);
    // A password that does not decrypt shows as empty.
    e_Password->setText(RestorePassword(a.Password));
    e_Working->setText(a.WorkingDirectory);
}

// Brings the page's values into the form in which the address keeps them: the port as a number,
// the password through StorePassword, which Load undoes with RestorePassword, and the folder with
// a leading slash.
void TFtpConnectionPage::Store(TFTPAddress &a) const
{
    a.Host = e_Host->text();
    // 21 is used only for a text that is not a number; Validate refuses such a text beforehand.
    a.Port = TextToIntDef(e_Port->text(), 21);
    a.UserName = e_ID->text();
    a.Password = StorePassword(e_Password->text());
    // The stored folder always starts with a slash: an empty text becomes "/", "pub" becomes
    // "/pub" and "/pub" stays as it is. The edit itself is not changed, so the added slash shows
    // only after the next Load.
    QString dir = e_Working->text();
    if (dir.isEmpty())
        dir = u"/"_qs;
    else if (!dir.startsWith(u'/'))
        dir.prepend(u'/');
    a.WorkingDirectory = dir;
}

// ---------------------------------------------------------------------------------------------

TFtpAuthenticationPage::TFtpAuthenticationPage(QWidget *parent)
    : TFtpPage(parent)
    , l_TLS(Named<QLabel>(this, "l_TLS"))
    , cb_TLS(Named<QComboBox>(this, "cb_TLS"))
    , l_AuthenticationType(Named<QLabel>(this, "l_AuthenticationType"))
    , cb_AuthenticationType(Named<QComboBox>(this, "cb_AuthenticationType"))
    , l_DPP(Named<QLabel>(this, "l_DPP"))
    , cb_DPP(Named<QComboBox>(this, "cb_DPP"))
    , gb_Proxy(Named<QGroupBox>(this, "gb_Proxy"))
    , cb_Proxy(Named<QComboBox>(gb_Proxy, "cb_Proxy"))
    , l_ProxyHost(Named<QLabel>(gb_Proxy, "l_ProxyHost"))
    , e_ProxyHost(Named<QLineEdit>(gb_Proxy, "e_ProxyHost"))
    , l_ProxyPort(Named<QLabel>(gb_Proxy, "l_ProxyPort"))
    , e_ProxyPort(Named<QLineEdit>(gb_Proxy, "e_ProxyPort"))
    , l_ProxyID(Named<QLabel>(gb_Proxy, "l_ProxyID"))
    , e_ProxyID(Named<QLineEdit>(gb_Proxy, "e_ProxyID"))
    , l_ProxyPassword(Named<QLabel>(gb_Proxy, "l_ProxyPassword"))
    , e_ProxyPassword(PasswordEdit(gb_Proxy, "e_ProxyPassword"))
{
    // The proxy controls are created with gb_Proxy as their parent. Members are initialised in the
    // order in which the class declares them, so gb_Proxy has to be declared before those
    // controls.
    auto *form = NewForm();
    AddRow(form, l_TLS, cb_TLS);
    AddRow(form, l_AuthenticationType, cb_AuthenticationType);
    AddRow(form, l_DPP, cb_DPP);

    auto *proxy = NewForm();
    // The list has no label of its own and takes the whole width of the row.
    proxy->addRow(cb_Proxy);
    AddRow(proxy, l_ProxyHost, e_ProxyHost);
    AddRow(proxy, l_ProxyPort, e_ProxyPort);
    AddRow(proxy, l_ProxyID, e_ProxyID);
    AddRow(proxy, l_ProxyPassword, e_ProxyPassword);
    gb_Proxy->setLayout(proxy);

    auto *outer = new QVBoxLayout(this);
    outer->addLayout(form);
    outer->addWidget(gb_Proxy);
    outer->addStretch(1);

    // Covers changes of the index while the dialog is open. ApplyProxyRule only enables or
    // disables controls, so it does no harm when it runs during loading or when the list gets its
    // entries.
    connect(cb_Proxy, &QComboBox::currentIndexChanged, this, &TFtpAuthenticationPage::ApplyProxyRule);
}

std::span<const TControlSpec> TFtpAuthenticationPage::Controls() const
{
    return AuthenticationTable;
}

void TFtpAuthenticationPage::Load(const TFTPAddress &a)
{
    cb_TLS->setCurrentIndex(a.TLSMode);
    cb_AuthenticationType->setCurrentIndex(a.AuthenticationType);
    cb_DPP->setCurrentIndex(a.DataProtection);
    cb_Proxy->setCurrentIndex(a.ProxyType);
    e_ProxyHost->setText(a.ProxyHost);
    e_ProxyPort->setText(Number(a.ProxyPort));
    e_ProxyID->setText(a.ProxyUserName);
    e_ProxyPassword->setText(RestorePassword(a.ProxyPassword));
    // Called directly as well, because setCurrentIndex sends no signal when the index stays the
    // same. An address with the index already selected would otherwise leave the fields as they
    // were.
    ApplyProxyRule();
}

// Disabled controls are read like the others. Switching the proxy off therefore keeps its host,
// port and login in the address, and they are there again when a proxy type is chosen later.
void TFtpAuthenticationPage::Store(TFTPAddress &a) const
{
    a.TLSMode = cb_TLS->currentIndex();
    a.AuthenticationType = cb_AuthenticationType->currentIndex();
    a.DataProtection = cb_DPP->currentIndex();
    a.ProxyType = cb_Proxy->currentIndex();
    a.ProxyHost = e_ProxyHost->text();
    a.ProxyPort = TextToIntDef(e_ProxyPort->text(), 8080);
    a.ProxyUserName = e_ProxyID->text();
    a.ProxyPassword = StorePassword(e_ProxyPassword->text());
}

// Index 0 means no proxy. The list itself is left out of the loop, so that the user can always
// switch the proxy on again. The texts of the disabled fields are kept.
void TFtpAuthenticationPage::ApplyProxyRule()
{
    const bool proxy = cb_Proxy->currentIndex() != 0;
    // The casts give the list one element type; labels and edits together would not let the
    // compiler deduce it.
    for (QWidget *w : {static_cast<QWidget *>(l_ProxyHost), static_cast<QWidget *>(e_ProxyHost),
                       static_cast<QWidget *>(l_ProxyPort), static_cast<QWidget *>(e_ProxyPort),
                       static_cast<QWidget *>(l_ProxyID), static_cast<QWidget *>(e_ProxyID),
                       static_cast<QWidget *>(l_ProxyPassword), static_cast<QWidget *>(e_ProxyPassword)})
        w->setEnabled(proxy);
}

// ---------------------------------------------------------------------------------------------

TFtpAdvancedPage::TFtpAdvancedPage(QWidget *parent)
    : TFtpPage(parent)
    , l_DataPort(Named<QLabel>(this, "l_DataPort"))
    , e_DataPort(Named<QLineEdit>(this, "e_DataPort"))
    , l_MinPort(Named<QLabel>(this, "l_MinPort"))
    , e_MinPort(Named<QLineEdit>(this, "e_MinPort"))
    , l_MaxPort(Named<QLabel>(this, "l_MaxPort"))
    , e_MaxPort(Named<QLineEdit>(this, "e_MaxPort"))
    , l_ExternalIP(Named<QLabel>(this, "l_ExternalIP"))
    , e_ExternalIP(Named<QLineEdit>(this, "e_ExternalIP"))
    , cb_Passive(Named<QCheckBox>(this, "cb_Passive"))
    , l_TransferTimeOut(Named<QLabel>(this, "l_TransferTimeOut"))
    , e_TransferTO(Named<QLineEdit>(this, "e_TransferTO"))
    , l_ConnectionTimeout(Named<QLabel>(this, "l_ConnectionTimeout"))
    , e_ConnectionTO(Named<QLineEdit>(this, "e_ConnectionTO"))
    , cb_MLIS(Named<QCheckBox>(this, "cb_MLIS"))
    , cb_UseIPv6(Named<QCheckBox>(this, "cb_UseIPv6"))
    , cb_CCC(Named<QCheckBox>(this, "cb_CCC"))
    , cb_FastTrack(Named<QCheckBox>(this, "cb_FastTrack"))
{
    auto *form = NewForm();
    AddRow(form, l_DataPort, e_DataPort);
    AddRow(form, l_MinPort, e_MinPort);
    AddRow(form, l_MaxPort, e_MaxPort);
    AddRow(form, l_ExternalIP, e_ExternalIP);
    AddRow(form, l_TransferTimeOut, e_TransferTO);
    AddRow(form, l_ConnectionTimeout, e_ConnectionTO);

    // The check boxes carry their own captions and so need no label column; they fill a grid two
    // wide, below the form. Of the controls on this page, only cb_CCC depends on the TLS mode, and
    // Tform_FTP switches it.
    auto *checks = new QGridLayout;
    checks->addWidget(cb_Passive, 0, 0);
    checks->addWidget(cb_MLIS, 0, 1);
    checks->addWidget(cb_UseIPv6, 1, 0);
    checks->addWidget(cb_CCC, 1, 1);
    checks->addWidget(cb_FastTrack, 2, 0);

    auto *outer = new QVBoxLayout(this);
    outer->addLayout(form);
    outer->addLayout(checks);
    outer->addStretch(1);
}

std::span<const TControlSpec> TFtpAdvancedPage::Controls() const
{
    return AdvancedTable;
}

void TFtpAdvancedPage::Load(const TFTPAddress &a)
{
    e_DataPort->setText(Number(a.DataPort));
    e_MinPort->setText(Number(a.MinPort));
    e_MaxPort->setText(Number(a.MaxPort));
    e_ExternalIP->setText(a.ExternalIP);
    cb_Passive->setChecked(a.Passive);
    e_TransferTO->setText(Number(a.TransferTimeout));
    e_ConnectionTO->setText(Number(a.ConnectionTimeout));
    cb_MLIS->setChecked(a.UseMLIS);
    cb_UseIPv6->setChecked(a.UseExtendedDataPort);
    cb_CCC->setChecked(a.UseCCC);
    cb_FastTrack->setChecked(a.NatFastTrack);
}

// Texts that are not numbers turn into 0 for the three ports and into 10000 for the two timeouts.
// Validate stops the user at such a text first, so these values are a second line of defence for a
// Store without a check.
void TFtpAdvancedPage::Store(TFTPAddress &a) const
{
    a.DataPort = TextToIntDef(e_DataPort->text(), 0);
    a.MinPort = TextToIntDef(e_MinPort->text(), 0);
    a.MaxPort = TextToIntDef(e_MaxPort->text(), 0);
    a.ExternalIP = e_ExternalIP->text();
    a.Passive = cb_Passive->isChecked();
    a.TransferTimeout = TextToIntDef(e_TransferTO->text(), 10000);
    a.ConnectionTimeout = TextToIntDef(e_ConnectionTO->text(), 10000);
    a.UseMLIS = cb_MLIS->isChecked();
    a.UseExtendedDataPort = cb_UseIPv6->isChecked();
    a.UseCCC = cb_CCC->isChecked();
    a.NatFastTrack = cb_FastTrack->isChecked();
}

// ---------------------------------------------------------------------------------------------

TFtpSSLOptionsPage::TFtpSSLOptionsPage(QWidget *parent)
    : TFtpPage(parent)
    , l_SSLMethod(Named<QLabel>(this, "l_SSLMethod"))
    , cb_SSLMethod(Named<QComboBox>(this, "cb_SSLMethod"))
    , l_SSLMode(Named<QLabel>(this, "l_SSLMode"))
    , cb_SSLMode(Named<QComboBox>(this, "cb_SSLMode"))
    , cb_Nagle(Named<QCheckBox>(this, "cb_Nagle"))
    , l_VerifyDepth(Named<QLabel>(this, "l_VerifyDepth"))
    , e_VerifyDepth(Named<QLineEdit>(this, "e_VerifyDepth"))
    , gb_VerifyMode(Named<QGroupBox>(this, "gb_VerifyMode"))
    , cb_Peer(Named<QCheckBox>(gb_VerifyMode, "cb_Peer"))
    , cb_Fail(Named<QCheckBox>(gb_VerifyMode, "cb_Fail"))
    , cb_ClientOnce(Named<QCheckBox>(gb_VerifyMode, "cb_ClientOnce"))
{
    // gb_VerifyMode is the parent of three check boxes and has to be declared before them in the
    // class, as gb_Proxy is on the authentication page.
    auto *form = NewForm();
    AddRow(form, l_SSLMethod, cb_SSLMethod);
    AddRow(form, l_SSLMode, cb_SSLMode);
    AddRow(form, l_VerifyDepth, e_VerifyDepth);
    form->addRow(cb_Nagle);

    auto *verify = new QVBoxLayout(gb_VerifyMode);
    verify->addWidget(cb_Peer);
    verify->addWidget(cb_Fail);
    verify->addWidget(cb_ClientOnce);

    auto *outer = new QVBoxLayout(this);
    outer->addLayout(form);
    outer->addWidget(gb_VerifyMode);
    outer->addStretch(1);
}

std::span<const TControlSpec> TFtpSSLOptionsPage::Controls() const
{
    return SSLOptionsTable;
}

void TFtpSSLOptionsPage::Load(const TFTPAddress &a)
{
    cb_SSLMethod->setCurrentIndex(a.SSLMethod);
    cb_SSLMode->setCurrentIndex(a.SSLMode);
    cb_Nagle->setChecked(a.Nagle);
    e_VerifyDepth->setText(Number(a.VerifyDepth));
    cb_Peer->setChecked(a.VerifyPeer);
    cb_Fail->setChecked(a.FailIfNoPeer);
    cb_ClientOnce->setChecked(a.VerifyClientOnce);
}

// The page stores its values whatever the TLS mode is. ApplyTlsRule only disables these controls,
// so the settings survive a time without TLS.
void TFtpSSLOptionsPage::Store(TFTPAddress &a) const
{
    a.SSLMethod = cb_SSLMethod->currentIndex();
    a.SSLMode = cb_SSLMode->currentIndex();
    a.Nagle = cb_Nagle->isChecked();
    a.VerifyDepth = TextToIntDef(e_VerifyDepth->text(), 0);
    a.VerifyPeer = cb_Peer->isChecked();
    a.FailIfNoPeer = cb_Fail->isChecked();
    a.VerifyClientOnce = cb_ClientOnce->isChecked();
}

// ---------------------------------------------------------------------------------------------

TFtpSSLFilesPage::TFtpSSLFilesPage(QWidget *parent)
    : TFtpPage(parent)
    , l_CertificateFile(Named<QLabel>(this, "l_CertificateFile"))
    , e_CertificateFile(Named<QLineEdit>(this, "e_CertificateFile"))
    , b_BrowseCertificate(BrowseButton(this, "b_BrowseCertificate"))
    , l_Cipher(Named<QLabel>(this, "l_Cipher"))
    , e_Cipher(Named<QLineEdit>(this, "e_Cipher"))
    , b_BrowseCipher(BrowseButton(this, "b_BrowseCipher"))
    , l_Key(Named<QLabel>(this, "l_Key"))
    , e_Key(Named<QLineEdit>(this, "e_Key"))
    , b_BrowseKey(BrowseButton(this, "b_BrowseKey"))
    , l_Root(Named<QLabel>(this, "l_Root"))
    , e_Root(Named<QLineEdit>(this, "e_Root"))
    , b_BrowseRoot(BrowseButton(this, "b_BrowseRoot"))
    , l_VerifyDirs(Named<QLabel>(this, "l_VerifyDirs"))
    , e_VerifyDirs(Named<QLineEdit>(this, "e_VerifyDirs"))
{
    auto *grid = new QGridLayout;
    // Each row names a label, its edit and its browse button. A null button leaves the third
    // column of that row empty, as for the folder list.
    const std::tuple<QLabel *, QLineEdit *, QPushButton *> rows[] = {
        {l_CertificateFile, e_CertificateFile, b_BrowseCertificate},
        {l_Cipher, e_Cipher, b_BrowseCipher},
        {l_Key, e_Key, b_BrowseKey},
        {l_Root, e_Root, b_BrowseRoot},
        {l_VerifyDirs, e_VerifyDirs, nullptr},
    };
    int row = 0;
    for (const auto &[label, edit, button] : rows) {
        label->setBuddy(edit);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        if (button)
            grid->addWidget(button, row, 2);
        ++row;
    }
    // Only the column of the edits grows with the window; labels and buttons keep their width.
    grid->setColumnStretch(1, 1);
    auto *outer = new QVBoxLayout(this);
    outer->addLayout(grid);
    outer->addStretch(1);

    // Each button passes its own title, messages 65 to 68, and the edit that receives the file.
    // With the page as context object the connection ends when the page is destroyed.
    connect(b_BrowseCertificate, &QPushButton::clicked, this, [this] { Browse(Forms::Texts().Message(65), e_CertificateFile); });
    connect(b_BrowseCipher, &QPushButton::clicked, this, [this] { Browse(Forms::Texts().Message(66), e_Cipher); });
    connect(b_BrowseKey, &QPushButton::clicked, this, [this] { Browse(Forms::Texts().Message(67), e_Key); });
    connect(b_BrowseRoot, &QPushButton::clicked, this, [this] { Browse(Forms::Texts().Message(68), e_Root); });
}

std::span<const TControlSpec> TFtpSSLFilesPage::Controls() const
{
    return SSLFilesTable;
}

void TFtpSSLFilesPage::Load(const TFTPAddress &a)
{
    e_CertificateFile->setText(a.CertificateFile);
    e_Cipher->setText(a.CipherList);
    e_Key->setText(a.KeyFile);
    e_Root->setText(a.RootCertificate);
    e_VerifyDirs->setText(a.VerifyFolders);
}

void TFtpSSLFilesPage::Store(TFTPAddress &a) const
{
    a.CertificateFile = e_CertificateFile->text();
    a.CipherList = e_Cipher->text();
    a.KeyFile = e_Key->text();
    a.RootCertificate = e_Root->text();
    a.VerifyFolders = e_VerifyDirs->text();
}

// Lets the user pick a file and puts its path into the given edit. After a cancelled dialog or an
// empty result the edit keeps its text.
void TFtpSSLFilesPage::Browse(const QString &title, QLineEdit *edit)
{
    TFileDialogW dialog;
    dialog.Mode = TFileDialogW::Open;
    dialog.Title = title;
    // The filter has the shown name before the bar and the pattern after it. If message 27 read
    // "All files", the result would be "All files (*.*)|*.*".
    dialog.Filter = u"%1 (*.*)|*.*"_qs.arg(Forms::Texts().Message(27));
    dialog.FilterIndex = 1;
    // The page does not look up this setting itself; the constructor of Tform_FTP hands it over
    // from the interface settings.
    dialog.ResolveLinks = ResolveLinks;
    QStringList files;
    // The file dialog belongs to the whole window, not to this page, which is only a child inside
    // it. If several files come back, the first is taken.
    if (FileDialogW(window(), dialog, files) && !files.isEmpty())
        edit->setText(files.first());
}

// ---------------------------------------------------------------------------------------------

Tform_FTP::Tform_FTP(QWidget *parent)
    : TPagedDialog("pc_FTP", 25, 16, parent)
    , tab_Connection(new TFtpConnectionPage)
    , tab_Authentication(new TFtpAuthenticationPage)
    , tab_Advanced(new TFtpAdvancedPage)
    , tab_SSLOptions(new TFtpSSLOptionsPage)
    , tab_SSLFiles(new TFtpSSLFilesPage)
    , b_Test(new QPushButton(this))
    , b_Default(new QPushButton(this))
{
    setObjectName(u"form_FTP"_qs);
    b_Test->setObjectName(u"b_Test"_qs);
    b_Test->setAutoDefault(false);
    // Both buttons are inserted at the place where Cancel stands at that moment, which gives the
    // order Test, Default, Cancel. With Cancel at 1, Test takes 1 and moves Cancel to 2; then
    // Default takes 2 and Cancel moves to 3.
    ButtonRow()->insertWidget(ButtonRow()->indexOf(b_Cancel), b_Test);
    b_Default->setObjectName(u"b_Default"_qs);
    b_Default->setAutoDefault(false);
    ButtonRow()->insertWidget(ButtonRow()->indexOf(b_Cancel), b_Default);

    const TTranslator &texts = Forms::Texts();
    const TUISettings *ui = Forms::UISettings();
    // Without interface settings the tabs show their icons, and links are not resolved in the file
    // dialogs.
    SetShowIcons(!ui || ui->ShowIconsInTabs);
    tab_SSLFiles->ResolveLinks = ui && ui->DeferenceLinks;

    // value() gives an empty icon for an index past the end, so a shorter image list costs a page
    // its icon and nothing more.
    const QList<QIcon> images = vw::ui::MakeFtpEditorImages();
    // Pages are addressed by number elsewhere: Validate and ShowPage use the pg constants, FtpPage
    // the tab index. A change of the order here has to be made there too.
    AddPage(tab_Connection, "tab_Connection", texts.InterfaceText(252), images.value(0));
    AddPage(tab_Authentication, "tab_Authentication", texts.InterfaceText(253), images.value(1));
    AddPage(tab_Advanced, "tab_Advanced", texts.InterfaceText(254), images.value(2));
    AddPage(tab_SSLOptions, "tab_SSLOptions", texts.InterfaceText(255), images.value(3));
    AddPage(tab_SSLFiles, "tab_SSLFiles", texts.InterfaceText(256), images.value(4));

    setWindowTitle(texts.InterfaceText(251));
    // The dialog and each page are translated with their own tables. This has to come after
    // AddPage, because the loop reaches the pages through the page control.
    vw::ui::Translate(this, FormControls(), texts);
    for (int i = 0; i < PageControl()->count(); ++i)
        vw::ui::Translate(FtpPage(i), FtpPage(i)->Controls(), texts);

    resize(494, 361);
    ShowPage(pgConnection);

    // Connected only after the translation, so that an index change while the texts are put in
    // cannot reach cb_TLSChange and write a port number.
    connect(tab_Authentication->cb_TLS, &QComboBox::currentIndexChanged, this, &Tform_FTP::cb_TLSChange);
    connect(b_Test, &QPushButton::clicked, this, &Tform_FTP::b_TestClick);
    connect(b_Default, &QPushButton::clicked, this, &Tform_FTP::b_DefaultClick);
}

std::span<const TControlSpec> Tform_FTP::FormControls()
{
    return FormTable;
}

// Gives null for a tab that is not a TFtpPage. The loops here use the result without a test, so
// every page added has to be derived from TFtpPage.
TFtpPage *Tform_FTP::FtpPage(int index) const
{
    return qobject_cast<TFtpPage *>(PageControl()->widget(index));
}

// Copies FTPAddress into all pages. Setting the TLS list during this would call cb_TLSChange, and
// because the connection page is loaded first, a stored port such as 2121 would be replaced by 21
// or 990. m_loading holds the handler back.
void Tform_FTP::LoadControls()
{
    m_loading = true;
    for (int i = 0; i < PageControl()->count(); ++i)
        FtpPage(i)->Load(FTPAddress);
    m_loading = false;
    // The handler returned early while loading, so the rule is applied here, once all pages have
    // their values.
    ApplyTlsRule();
}

// Index 0 of the TLS list means no TLS. The controls that have a meaning only with TLS are spread
// over the authentication, advanced and both SSL pages, so the dialog switches them together.
void Tform_FTP::ApplyTlsRule()
{
    const bool tls = tab_Authentication->cb_TLS->currentIndex() != 0;
    TFtpAuthenticationPage *a = tab_Authentication;
    TFtpSSLOptionsPage *o = tab_SSLOptions;
    TFtpSSLFilesPage *f = tab_SSLFiles;
    const QList<QWidget *> controls = {
        a->l_AuthenticationType, a->cb_AuthenticationType, a->l_DPP, a->cb_DPP, tab_Advanced->cb_CCC,
        o->l_SSLMethod, o->cb_SSLMethod, o->l_SSLMode, o->cb_SSLMode, o->cb_Nagle, o->l_VerifyDepth,
        o->e_VerifyDepth, o->gb_VerifyMode, o->cb_Peer, o->cb_Fail, o->cb_ClientOnce,
        f->l_CertificateFile, f->e_CertificateFile, f->b_BrowseCertificate, f->l_Cipher, f->e_Cipher,
        f->b_BrowseCipher, f->l_Key, f->e_Key, f->b_BrowseKey, f->l_Root, f->e_Root, f->b_BrowseRoot,
        f->l_VerifyDirs, f->e_VerifyDirs};
    for (QWidget *w : controls)
        w->setEnabled(tls);
    // Without TLS two values are reset, not merely disabled: the data protection goes to its first
    // entry and cb_CCC is cleared. The next Store writes them that way, even if the loaded address
    // had other values. All other disabled controls keep theirs, and switching TLS on again does
    // not bring the two back.
    if (!tls) {
        a->cb_DPP->setCurrentIndex(0);
        tab_Advanced->cb_CCC->setChecked(false);
    }
}

// Runs when the index changes outside loading. Any port typed before is replaced: with 2121 in the
// edit, choosing index 2 gives 990, and going on to index 1 gives 21. A different port therefore
// has to be entered after the TLS mode.
void Tform_FTP::cb_TLSChange()
{
    if (m_loading)
        return;
    // Implicit TLS has a port of its own; every other choice goes back to the usual one.
    tab_Connection->e_Port->setText(tab_Authentication->cb_TLS->currentIndex() == 2 ? u"990"_qs : u"21"_qs);
    ApplyTlsRule();
}

void Tform_FTP::b_TestClick()
{
    // The edited values are stored even if the user cancels afterwards.
    if (!ValidateAndShow())
        return;
    // The tester gets the address as one encoded text made from FTPAddress, so the controls must
    // be stored first; otherwise it would test the values from before the editing.
    Store();
    vw::options::ShowFtpTester(this, FTPAddress.EncodeAddress());
}

void Tform_FTP::b_DefaultClick()
{
    // Anything but Yes, including a closed box, leaves the address and the controls alone.
    if (QuestionBoxW(this, Forms::Texts().Message(53), BoxCaption(), KesBox::YesNo) != KesBox::IdYes)
        return;
    // The defaults go into FTPAddress itself, and the controls are then filled from it.
    // LoadControls also brings the enabled states in line with the new TLS mode and proxy type.
    FTPAddress.SetDefaults();
    LoadControls();
}

// Returns the first failure in page order, or nothing when all is well. A failure carries the
// message, the page and the control concerned. Only an empty host and texts that are not integers
// are refused here; Store reads these same number fields and can then convert them without its
// fallbacks.
std::optional<vw::ui::TValidationFailure> Tform_FTP::Validate()
{
    const TTranslator &texts = Forms::Texts();
    if (tab_Connection->e_Host->text().isEmpty())
        return vw::ui::TValidationFailure{texts.Message(54), pgConnection, tab_Connection->e_Host};
    if (!IsInteger(tab_Connection->e_Port->text()))
        return vw::ui::TValidationFailure{texts.Message(55), pgConnection, tab_Connection->e_Port};
    // Checked whatever the proxy type; without a proxy the port is disabled, and the proxy type
    // takes the focus instead.
    TFtpAuthenticationPage *auth = tab_Authentication;
    if (!IsInteger(auth->e_ProxyPort->text()))
        return vw::ui::TValidationFailure{texts.Message(56), pgAuthentication,
                                          auth->e_ProxyPort->isEnabled() ? static_cast<QWidget *>(auth->e_ProxyPort)
                                                                         : auth->cb_Proxy};
    const TFtpAdvancedPage *adv = tab_Advanced;
    // Pairs each number field of the advanced page with its message. The order of the pairs
    // decides which fault is reported first when there are several.
    const std::pair<QLineEdit *, QString> numbers[] = {
        {adv->e_DataPort, texts.Message(57)},     {adv->e_MinPort, texts.Message(58)},
        {adv->e_MaxPort, texts.Message(59)},      {adv->e_TransferTO, texts.Message(60)},
        {adv->e_ConnectionTO, texts.Message(61)},
    };
    for (const auto &[edit, message] : numbers)
        if (!IsInteger(edit->text()))
            return vw::ui::TValidationFailure{message, pgAdvanced, edit};
    if (!IsInteger(tab_SSLOptions->e_VerifyDepth->text()))
        return vw::ui::TValidationFailure{texts.Message(62), pgSSLOptions, tab_SSLOptions->e_VerifyDepth};
    return std::nullopt;
}

// Each page writes only the members it shows, and no member is shown on two pages, so the order
// does not matter. Whatever no page edits stays in FTPAddress as it was.
void Tform_FTP::Store()
{
    for (int i = 0; i < PageControl()->count(); ++i)
        FtpPage(i)->Store(FTPAddress);
}

// The controls are filled here and not in the constructor, so an address put into FTPAddress after
// construction is the one shown.
void Tform_FTP::FirstShow()
{
    LoadControls();
    lb_Menu->UpdateScrollExtent();
    // Centred on the screen (the opener's screen), not on the opener.
    const QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    // Subtracting the window's own centre gives its top left corner. On a free area of 1920 by
    // 1040 at the origin, the centre is (959, 519); a window of 494 by 361 has its centre at (246,
    // 180) and goes to (713, 339). The free area leaves out panels and task bars.
    if (screen)
        move(screen->availableGeometry().center() - rect().center());
}
