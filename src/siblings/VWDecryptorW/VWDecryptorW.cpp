// The decryptor library: build/bin/libVWDecryptorW.so, export MainEntry.
#include "DecryptorWindow.h"

#include "model/bmTranslator.h"

#include <QApplication>
#include <QString>

#include <cstdint>
#include <memory>

namespace {

QString fromText(const char16_t *text)
{
    return text ? QString::fromUtf16(text) : QString();
}

// The window that the host named: a QWidget of its own or its native window id.
QWidget *ownerWidget(void *owner)
{
    if (!owner)
        return nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (static_cast<void *>(w) == owner || (w->internalWinId() && reinterpret_cast<void *>(w->internalWinId()) == owner))
            return w;
    return nullptr;
}

} // namespace

// Opens the decryptor window modally and returns when it is closed.
//   programFolder  the product's program folder (UTF-16, its Languages folder holds the texts)
//   language       the language name (UTF-16)
//   errorsOnly     -1: log only errors in the window, 0: every decrypted file too
//   owner          the caller's window (a QWidget pointer or its native id), or null
extern "C" __attribute__((visibility("default"))) void MainEntry(const char16_t *programFolder, const char16_t *language,
                                                                 std::int32_t errorsOnly, void *owner)
{
    std::unique_ptr<QApplication> own;
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "VWDecryptorW";
        static char *argv[] = {name, nullptr};
        own = std::make_unique<QApplication>(argc, argv);
    }
    QString folder = fromText(programFolder);
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    TTranslator translator(folder + u"Languages/"_qs, folder);
    translator.SetLanguage(fromText(language));
    Tform_Decryptor window(translator, errorsOnly != 0, ownerWidget(owner));
    window.exec();
}
