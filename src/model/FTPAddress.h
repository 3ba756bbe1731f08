#pragma once
#include <QString>

// Fields of an FTP location in the order of its address string: kind, member, initial value.
// Integers read as their initial value when they do not convert; booleans as boolean text.
// The two passwords are held encrypted, in the record as in the string.
#define VW_FTP_FIELDS(X)                                      \
    X(Text, UserName, QString())                              \
    X(Secret, Password, EmptyPassword())                      \
    X(Text, Host, QString())                                  \
    X(Int, Port, 21)                                          \
    X(Text, WorkingDirectory, QStringLiteral("/"))            \
    X(Int, TLSMode, 0)                                        \
    X(Int, AuthenticationType, 4)                             \
    X(Int, DataProtection, 0)                                 \
    X(Int, ProxyType, 0)                                      \
    X(Text, ProxyHost, QString())                             \
    X(Int, ProxyPort, 8080)                                   \
    X(Text, ProxyUserName, QString())                         \
    X(Secret, ProxyPassword, EmptyPassword())                 \
    X(Int, DataPort, 0)                                       \
    X(Int, MinPort, 0)                                        \
    X(Int, MaxPort, 0)                                        \
    X(Text, ExternalIP, QString())                            \
    X(Bool, Passive, false)                                   \
    X(Int, TransferTimeout, 10000)                            \
    X(Int, ConnectionTimeout, 10000)                          \
    X(Bool, UseMLIS, false)                                   \
    X(Bool, UseExtendedDataPort, false)                       \
    X(Bool, UseCCC, false)                                    \
    X(Bool, NatFastTrack, false)                              \
    X(Int, SSLMethod, 0)                                      \
    X(Int, SSLMode, 3)                                        \
    X(Bool, Nagle, true)                                      \
    X(Int, VerifyDepth, 0)                                    \
    X(Bool, VerifyPeer, false)                                \
    X(Bool, FailIfNoPeer, false)                              \
    X(Bool, VerifyClientOnce, false)                          \
    X(Text, CertificateFile, QString())                       \
    X(Text, CipherList, QString())                            \
    X(Text, KeyFile, QString())                               \
    X(Text, RootCertificate, QString())                       \
    X(Text, VerifyFolders, QString())                         \
    X(Text, Reserved, QString())

#define VW_FTP_TYPE_Text QString
#define VW_FTP_TYPE_Secret QString
#define VW_FTP_TYPE_Int int
#define VW_FTP_TYPE_Bool bool

// An FTP location: everything needed to reach it, carried as one text, the FTP address string
// (the comma text of the 37 fields).
class TFTPAddress
{
public:
    TFTPAddress() { SetDefaults(); }

#define VW_FTP_DECLARE(kind, name, initial) VW_FTP_TYPE_##kind name{};
    VW_FTP_FIELDS(VW_FTP_DECLARE)
#undef VW_FTP_DECLARE

    static constexpr int FieldCount = 37;

    void SetDefaults();
    // Sets every field when the text holds exactly 37 strings; otherwise false and no change.
    bool ParseAddress(const QString &text);
    // An empty working directory becomes "/" first.
    QString EncodeAddress();
    // "ftp://user:*@host:port/dir": the password always shows as "*".
    QString DisplayText() const;

    bool operator==(const TFTPAddress &other) const = default;

    static QString EmptyPassword();
};
