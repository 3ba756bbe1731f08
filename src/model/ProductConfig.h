#pragma once
#include <QString>
#include <QStringList>

// Deployment values of the product: the stored-password key and marker, the update server, the
// product's web, forum and mail addresses and the check values of older lists' passwords.
// Built-in defaults are the shipped values; a deployment may change them in "product.ini" in the
// program folder (lines "Key=Value", looked up without regard to case, the same text-file rules
// as the settings files).
class TProductConfig
{
public:
    static inline const QString DefaultPasswordKey = QStringLiteral("{3630F302-0D18-4F82-BC21-D6961D58A101}");
    static inline const QString DefaultPasswordMarker = QStringLiteral("{A97B799B-52C6-40C1-B863-9B10A67B151D}");
    static inline const QString DefaultUpdateHost = QStringLiteral("update.vaultwyn.example");
    static constexpr quint16 DefaultUpdatePort = 2002;
    static inline const QString DefaultWebAddress = QStringLiteral("https://www.vaultwyn.example/");
    static inline const QString DefaultMailAddress = QStringLiteral("support@vaultwyn.example");
    static inline const QString DefaultForumAddress = QStringLiteral("https://forum.vaultwyn.example/");
    // Check values of the password encoding of the two older task-list versions.
    static inline const QString DefaultOldCheck6 = QStringLiteral("{5E0B6C29-7A41-4D3E-9F12-08C4B7D2A6E1}");
    static inline const QString DefaultOldCheck7 = QStringLiteral("{C3A91F04-2B6D-4E87-A5F0-7D19E3B48C22}");

    static inline const QString FileName = QStringLiteral("product.ini");

    // Keys of product.ini.
    static inline const QString KeyPasswordKey = QStringLiteral("Password key");
    static inline const QString KeyPasswordMarker = QStringLiteral("Password marker");
    static inline const QString KeyUpdateHost = QStringLiteral("Update host");
    static inline const QString KeyUpdatePort = QStringLiteral("Update port");
    static inline const QString KeyWebAddress = QStringLiteral("Web address");
    static inline const QString KeyMailAddress = QStringLiteral("Mail address");
    static inline const QString KeyForumAddress = QStringLiteral("Forum address");
    static inline const QString KeyOldCheck6 = QStringLiteral("Old password check 6");
    static inline const QString KeyOldCheck7 = QStringLiteral("Old password check 7");

    TProductConfig() = default; // the shipped values

    // The configuration of this run, read once from the program folder at first use.
    static const TProductConfig &instance();

    // Reads product.ini from the given folder; missing file or keys keep the shipped values.
    // A value that is not acceptable (a key or marker that is not a GUID text, a port outside
    // 1..65535, an empty host) is ignored and described in problems().
    static TProductConfig load(const QString &folder);

    QString passwordKey() const { return m_passwordKey; }
    QString passwordMarker() const { return m_passwordMarker; }
    QString updateHost() const { return m_updateHost; }
    quint16 updatePort() const { return m_updatePort; }
    QString webAddress() const { return m_webAddress; }
    QString mailAddress() const { return m_mailAddress; }
    QString forumAddress() const { return m_forumAddress; }
    QString oldCheck6() const { return m_oldCheck6; }
    QString oldCheck7() const { return m_oldCheck7; }

    // What was wrong with product.ini, one line per problem (empty when all was well).
    QStringList problems() const { return m_problems; }

    // True for a GUID text of 38 characters: braces, hyphens and hexadecimal digits.
    static bool IsGuidText(const QString &text);

private:
    QString m_passwordKey = DefaultPasswordKey;
    QString m_passwordMarker = DefaultPasswordMarker;
    QString m_updateHost = DefaultUpdateHost;
    quint16 m_updatePort = DefaultUpdatePort;
    QString m_webAddress = DefaultWebAddress;
    QString m_mailAddress = DefaultMailAddress;
    QString m_forumAddress = DefaultForumAddress;
    QString m_oldCheck6 = DefaultOldCheck6;
    QString m_oldCheck7 = DefaultOldCheck7;
    QStringList m_problems;
};
