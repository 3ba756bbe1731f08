#pragma once
#include "model/FTPAddress.h"
#include "ui/ControlTable.h"
#include "ui/PagedDialog.h"

#include <QWidget>
#include <span>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// One page of the FTP destination editor: its controls as described once, load from and store
// into the edited FTP location. Numeric edits hold any text; the dialog validates them before
// a store, which reads them through their fallbacks.
class TFtpPage : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

    virtual std::span<const vw::ui::TControlSpec> Controls() const = 0;
    virtual void Load(const TFTPAddress &address) = 0;
    virtual void Store(TFTPAddress &address) const = 0;
};

// Page 0: server, account and folder.
class TFtpConnectionPage : public TFtpPage
{
    Q_OBJECT
public:
    explicit TFtpConnectionPage(QWidget *parent = nullptr);

    std::span<const vw::ui::TControlSpec> Controls() const override;
    void Load(const TFTPAddress &address) override;
    // The working directory is stored as "/" when empty, with a "/" in front when it has none.
    void Store(TFTPAddress &address) const override;

    QLabel *l_Host;
    QLineEdit *e_Host;
    QLabel *l_Port;
    QLineEdit *e_Port;
    QLabel *l_ID;
    QLineEdit *e_ID;
    QLabel *l_Password;
    QLineEdit *e_Password;
    QLabel *l_Working;
    QLineEdit *e_Working;
};

// Page 1: TLS and proxy.
class TFtpAuthenticationPage : public TFtpPage
{
    Q_OBJECT
public:
    explicit TFtpAuthenticationPage(QWidget *parent = nullptr);

    std::span<const vw::ui::TControlSpec> Controls() const override;
    void Load(const TFTPAddress &address) override;
    void Store(TFTPAddress &address) const override;
    // The proxy's host, port and account are enabled when a proxy is chosen.
    void ApplyProxyRule();

    QLabel *l_TLS;
    QComboBox *cb_TLS;
    QLabel *l_AuthenticationType;
    QComboBox *cb_AuthenticationType;
    QLabel *l_DPP;
    QComboBox *cb_DPP;
    QGroupBox *gb_Proxy;
    QComboBox *cb_Proxy;
    QLabel *l_ProxyHost;
    QLineEdit *e_ProxyHost;
    QLabel *l_ProxyPort;
    QLineEdit *e_ProxyPort;
    QLabel *l_ProxyID;
    QLineEdit *e_ProxyID;
    QLabel *l_ProxyPassword;
    QLineEdit *e_ProxyPassword;
};

// Page 2: data connections, time-outs and protocol options.
class TFtpAdvancedPage : public TFtpPage
{
    Q_OBJECT
public:
    explicit TFtpAdvancedPage(QWidget *parent = nullptr);

    std::span<const vw::ui::TControlSpec> Controls() const override;
    void Load(const TFTPAddress &address) override;
    void Store(TFTPAddress &address) const override;

    QLabel *l_DataPort;
    QLineEdit *e_DataPort;
    QLabel *l_MinPort;
    QLineEdit *e_MinPort;
    QLabel *l_MaxPort;
    QLineEdit *e_MaxPort;
    QLabel *l_ExternalIP;
    QLineEdit *e_ExternalIP;
    QCheckBox *cb_Passive;
    QLabel *l_TransferTimeOut;
    QLineEdit *e_TransferTO;
    QLabel *l_ConnectionTimeout;
    QLineEdit *e_ConnectionTO;
    QCheckBox *cb_MLIS;
    QCheckBox *cb_UseIPv6;
    QCheckBox *cb_CCC;
    QCheckBox *cb_FastTrack;
};

// Page 3: the secure protocol and the certificate checks.
class TFtpSSLOptionsPage : public TFtpPage
{
    Q_OBJECT
public:
    explicit TFtpSSLOptionsPage(QWidget *parent = nullptr);

    std::span<const vw::ui::TControlSpec> Controls() const override;
    void Load(const TFTPAddress &address) override;
    void Store(TFTPAddress &address) const override;

    QLabel *l_SSLMethod;
    QComboBox *cb_SSLMethod;
    QLabel *l_SSLMode;
    QComboBox *cb_SSLMode;
    QCheckBox *cb_Nagle;
    QLabel *l_VerifyDepth;
    QLineEdit *e_VerifyDepth;
    QGroupBox *gb_VerifyMode;
    QCheckBox *cb_Peer;
    QCheckBox *cb_Fail;
    QCheckBox *cb_ClientOnce;
};

// Page 4: certificate, key and cipher files, each with a browse button.
class TFtpSSLFilesPage : public TFtpPage
{
    Q_OBJECT
public:
    explicit TFtpSSLFilesPage(QWidget *parent = nullptr);

    std::span<const vw::ui::TControlSpec> Controls() const override;
    void Load(const TFTPAddress &address) override;
    void Store(TFTPAddress &address) const override;

    // Whether the file chooser returns a link's target ("Deference links") or the link.
    bool ResolveLinks = false;

    QLabel *l_CertificateFile;
    QLineEdit *e_CertificateFile;
    QPushButton *b_BrowseCertificate;
    QLabel *l_Cipher;
    QLineEdit *e_Cipher;
    QPushButton *b_BrowseCipher;
    QLabel *l_Key;
    QLineEdit *e_Key;
    QPushButton *b_BrowseKey;
    QLabel *l_Root;
    QLineEdit *e_Root;
    QPushButton *b_BrowseRoot;
    QLabel *l_VerifyDirs;
    QLineEdit *e_VerifyDirs;

private:
    // Asks for an existing file; a chosen file replaces the text of edit.
    void Browse(const QString &title, QLineEdit *edit);
};

// The FTP destination editor. The opener fills FTPAddress (ParseAddress) before showing it and
// reads it back (EncodeAddress, DisplayText) when Tag is Forms::OkMarker. The controls are
// loaded from FTPAddress when the dialog is first shown.
class Tform_FTP : public vw::ui::TPagedDialog
{
    Q_OBJECT
public:
    enum Page { pgConnection = 0, pgAuthentication = 1, pgAdvanced = 2, pgSSLOptions = 3, pgSSLFiles = 4 };

    explicit Tform_FTP(QWidget *parent = nullptr);

    // The form's own controls (caption, buttons).
    static std::span<const vw::ui::TControlSpec> FormControls();

    TFTPAddress FTPAddress;

    TFtpConnectionPage *tab_Connection;
    TFtpAuthenticationPage *tab_Authentication;
    TFtpAdvancedPage *tab_Advanced;
    TFtpSSLOptionsPage *tab_SSLOptions;
    TFtpSSLFilesPage *tab_SSLFiles;
    QPushButton *b_Test;
    QPushButton *b_Default;

    TFtpPage *FtpPage(int index) const;

    // Loads every control from FTPAddress and applies the enabling rules.
    void LoadControls();
    // Enabling of everything that depends on TLS; without TLS the data channel goes back to
    // clear and the command channel is not cleared.
    void ApplyTlsRule();

public slots:
    // Validates and stores the edited values, then runs the connection tester on them.
    void b_TestClick();
    // Asks, and on Yes sets FTPAddress back to its defaults and reloads the controls.
    void b_DefaultClick();

protected:
    std::optional<vw::ui::TValidationFailure> Validate() override;
    void Store() override;
    void FirstShow() override;

private slots:
    void cb_TLSChange();

private:
    bool m_loading = false;
};
