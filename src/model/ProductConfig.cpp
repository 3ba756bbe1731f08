/*
 * Lays the values of an optional ini file over built-in defaults. load() starts from an object
 * that already holds every default and replaces a field only after its new text has passed a
 * check, so a bad entry costs just that entry and leaves a line in the problem list. instance()
 * does this once for the program folder, logs the problems and hands out the same constant object
 * from then on.
 */
#include "model/ProductConfig.h"
#include "model/ProgramFolder.h"
#include "model/TextFile.h"

#include <QDebug>
#include <QFileInfo>

#include <optional>

namespace {

// The value of the first line whose text before the first "=" equals the key, ignoring case.
std::optional<QString> lookup(const QStringList &lines, const QString &key)
{
    for (const QString &line : lines) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        // The key part is compared untrimmed, so a space before the "=" keeps a line from
        // matching; the callers trim only the value.
        if (QStringView(line).left(eq).compare(key, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return std::nullopt;
}

} // namespace

bool TProductConfig::IsGuidText(const QString &text)
{
    // The size is tested first because front() and back() need a non-empty text. 38 characters are
    // two braces, 32 hexadecimal digits and four hyphens, in groups of 8-4-4-4-12; with the brace
    // at index 0, the hyphens fall on 9, 14, 19 and 24.
    if (text.size() != 38 || text.front() != u'{' || text.back() != u'}')
        return false;
    for (qsizetype i = 1; i < 37; ++i) {
        const QChar c = text.at(i);
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (c != u'-')
                return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f'))) {
            return false;
        }
    }
    return true;
}

TProductConfig TProductConfig::load(const QString &folder)
{
    TProductConfig config;
    QString path = folder;
    if (!path.isEmpty() && !path.endsWith(u'/'))
        path += u'/';
    path += FileName;
    // A missing file is a normal case and reports nothing, while a file that exists but cannot be
    // read is recorded as a problem. Both return the defaults.
    if (!QFileInfo::exists(path))
        return config;

    QStringList lines;
    QString error;
    if (!ReadTextFile(path, lines, &error)) {
        config.m_problems << error;
        return config;
    }

    auto guid = [&](const QString &key, QString &target) {
        if (const auto v = lookup(lines, key)) {
            const QString value = v->trimmed();
            if (IsGuidText(value))
                target = value;
            else
                config.m_problems << QStringLiteral("%1: \"%2\" is not a GUID text; the shipped value is used").arg(key, value);
        }
    };
    auto text = [&](const QString &key, QString &target) {
        if (const auto v = lookup(lines, key)) {
            const QString value = v->trimmed();
            if (!value.isEmpty())
                target = value;
            else
                config.m_problems << QStringLiteral("%1 is empty; the shipped value is used").arg(key);
        }
    };

    guid(KeyPasswordKey, config.m_passwordKey);
    guid(KeyPasswordMarker, config.m_passwordMarker);
    text(KeyUpdateHost, config.m_updateHost);
    if (const auto v = lookup(lines, KeyUpdatePort)) {
        bool ok = false;
        const uint port = v->trimmed().toUInt(&ok);
        // The range is checked on the wider uint before the cast: 70000 would otherwise wrap to
        // 4464 in a quint16 and look like a valid port.
        if (ok && port >= 1 && port <= 65535)
            config.m_updatePort = static_cast<quint16>(port);
        else
            config.m_problems << QStringLiteral("%1: \"%2\" is not a port number; the shipped value is used").arg(KeyUpdatePort, *v);
    }
    text(KeyWebAddress, config.m_webAddress);
    text(KeyMailAddress, config.m_mailAddress);
    text(KeyForumAddress, config.m_forumAddress);
    guid(KeyOldCheck6, config.m_oldCheck6);
    guid(KeyOldCheck7, config.m_oldCheck7);
    return config;
}

const TProductConfig &TProductConfig::instance()
{
    // The language runs this initializer once, even when several threads arrive together. Later
    // edits of the file are not seen until the program restarts.
    static const TProductConfig config = [] {
        TProductConfig c = load(ProgramFolderPath());
        for (const QString &p : c.m_problems)
            qWarning().noquote() << FileName + QStringLiteral(": ") + p;
        return c;
    }();
    return config;
}
