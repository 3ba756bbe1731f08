#pragma once
#include "model/TextFile.h"
#include "model/UISettings.h"
#include "model/bmTranslator.h"
#include "ui/FormEnvironment.h"

#include <QDir>
#include <QMap>
#include <QTemporaryDir>

#include <memory>

// A program folder in a temporary directory with English language files holding the given
// texts, a translator and interface settings over it, installed for the windows. The named
// objects live in an IPC folder of their own.
class TFormFixture
{
public:
    TFormFixture(const QMap<QString, QString> &interfaceTexts, const QMap<QString, QString> &messages)
    {
        qputenv("VW_IPC_DIR", Dir.filePath(u"ipc"_qs).toUtf8());
        QDir(Dir.path()).mkpath(u"Languages"_qs);
        QDir(Dir.path()).mkpath(u"Settings"_qs);
        WriteTextFile(Dir.filePath(u"Languages/english.kui"_qs), Lines(interfaceTexts));
        WriteTextFile(Dir.filePath(u"Languages/english.kms"_qs), Lines(messages));
        Translator = std::make_unique<TTranslator>(Dir.filePath(u"Languages/"_qs), Dir.path() + u"/"_qs);
        UISettings = std::make_unique<TUISettings>(Dir.filePath(u"Settings/"_qs), Dir.path() + u"/"_qs, 1024, 768,
                                                   u"tester"_qs);
        UISettings->ResetInterfaceSettings();
        Forms::SetEnvironment(Translator.get(), UISettings.get());
    }
    ~TFormFixture() { Forms::SetEnvironment(nullptr, nullptr); }

    QString Path(const QString &relative) const { return Dir.filePath(relative); }

    QTemporaryDir Dir;
    std::unique_ptr<TTranslator> Translator;
    std::unique_ptr<TUISettings> UISettings;

private:
    static QStringList Lines(const QMap<QString, QString> &texts)
    {
        QStringList lines;
        for (auto it = texts.begin(); it != texts.end(); ++it)
            lines << it.key() + QLatin1Char('=') + it.value();
        return lines;
    }
};
