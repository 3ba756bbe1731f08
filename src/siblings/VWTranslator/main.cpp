// The translator: edits a translation of the language files beside the English texts.
//     VWTranslator [LANGUAGE]
#include "TranslatorWindow.h"

#include "model/ProgramFolder.h"
#include "model/bmTranslator.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString folder = ProgramFolderPath();
    TTranslator translator(folder + u"Languages/"_qs, folder);
    Tform_Translator window(translator, folder + u"Languages/"_qs);
    window.show();
    const QString language = app.arguments().value(1);
    if (!language.isEmpty())
        window.LoadLanguage(language);
    return app.exec();
}
