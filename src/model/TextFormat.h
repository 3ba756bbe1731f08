#pragma once
#include "model/FormattedTexts.h"

#include <QLocale>
#include <QString>
#include <QVariant>
#include <QVariantList>

// Fills the placeholders of a translated text, in the notation of the language files:
//   "%" [index ":"] ["-"] [width] ["." precision] type
// with the types s (text), d (whole number), u (unsigned), x (hexadecimal), f (fixed),
// e (scientific), g (general), n (with thousands separators), and "%%" for a percent sign.
// Without an index the placeholders take the arguments in order; "%1:s" takes the second
// argument and the next plain placeholder the one after it. Letter case of the type is free.
// Numbers use the decimal and group separators of `locale`.
//
// A language file may be wrong, so nothing here fails: a placeholder whose argument is
// missing or does not fit (text for "%d") stays in the result as written, an unknown or
// unfinished placeholder is copied as it stands, and arguments that no placeholder used
// are appended in brackets, " [a, b]", so the mismatch shows instead of hiding data.
QString FormatText(const QString &pattern, const QVariantList &args, const QLocale &locale = QLocale());

// The kinds of the arguments that a text's placeholders take, by argument position, in the
// letters of the table of formatted texts (s, d, u, f; x counts as d, e/g/n as f).
// Empty for a text without placeholders. *valid is false when a placeholder is unknown or
// unfinished, an argument position is skipped, or one argument is used with two kinds.
QString PlaceholderKinds(const QString &pattern, bool *valid = nullptr);

// Fills translated text `id` of `set` with `args`. When the table of formatted texts names
// another number of arguments, a warning names the text (once per text) and the text is
// filled all the same.
QString FormatTranslatedText(TextSet set, int id, const QString &pattern, const QVariantList &args);

// The usual way to show a formatted text:
//   FormatMessage(translator, 82, name)          message 82 filled with name
//   FormatInterfaceText(translator, 75, title)   interface text 75 filled with title
// The identifier is a literal number so that the text test finds the call and checks the
// number of arguments against the table.
template <class Translator, class... Args>
QString FormatMessage(Translator &translator, int id, const Args &...args)
{
    return FormatTranslatedText(TextSet::Message, id, translator.Message(id), QVariantList{QVariant::fromValue(args)...});
}

template <class Translator, class... Args>
QString FormatInterfaceText(Translator &translator, int id, const Args &...args)
{
    return FormatTranslatedText(TextSet::Interface, id, translator.InterfaceText(id),
                                QVariantList{QVariant::fromValue(args)...});
}
