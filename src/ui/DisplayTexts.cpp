/*
 * Turns numeric settings codes into translated texts and splits paths for display. Each naming
 * function maps its code to a text number and asks the given translator, and codes without a case
 * of their own share a fallback text, so nothing is rejected here.
 */
#include "ui/DisplayTexts.h"

#include "model/bmConstants.h"
#include "model/bmTranslator.h"

#include <QDir>
#include <QLocale>

namespace vw::ui {

QString ProductTitleText()
{
    return QString::fromUtf16(bm::ProductTitle);
}

// Only the native separator: ":" and "\\" are ordinary characters of names here.
static qsizetype LastSeparator(const QString &path)
{
    return path.lastIndexOf(QDir::separator());
}

QString FileNamePart(const QString &path)
{
    // Without a separator the index is -1, so mid(0) gives the whole path and FolderPart gives an
    // empty text; the two parts joined always give the path back.
    return path.mid(LastSeparator(path) + 1);
}

QString FolderPart(const QString &path)
{
    return path.left(LastSeparator(path) + 1);
}

QString BackupTypeText(const TTranslator &tr, int type)
{
    switch (type) {
    case 1: return tr.Message(93);
    case 2: return tr.Message(94);
    case 3: return tr.Message(95);
    default: return tr.Message(92);
    }
}

QString ScheduleTypeText(const TTranslator &tr, int type)
{
    // Type 1 has no case and shares text 107 with unknown values.
    switch (type) {
    case 0: return tr.Message(101);
    case 2: return tr.Message(102);
    case 3: return tr.Message(103);
    case 4: return tr.Message(104);
    case 5: return tr.Message(105);
    case 6: return tr.Message(106);
    default: return tr.Message(107);
    }
}

QString CompressionText(const TTranslator &tr, int compression)
{
    switch (compression) {
    case 1: return tr.InterfaceText(148);
    case 2: return tr.InterfaceText(149);
    default: return tr.InterfaceText(147);
    }
}

QString EncryptionText(const TTranslator &tr, int encryption)
{
    switch (encryption) {
    case 1: return tr.InterfaceText(172);
    case 2: return tr.InterfaceText(175);
    case 3: return tr.InterfaceText(174);
    case 4: return tr.InterfaceText(176);
    default: return tr.InterfaceText(171);
    }
}

QString SplitText(const TTranslator &tr, int split)
{
    // Codes 1 to 11 map to texts 152 to 162, so 3 gives 154; 0 or 12 falls back to 151.
    return tr.InterfaceText(split >= 1 && split <= 11 ? 151 + split : 151);
}

QString YesNoText(const TTranslator &tr, bool value)
{
    return tr.Message(value ? u"S_YES"_qs : u"S_NO"_qs);
}

} // namespace vw::ui
