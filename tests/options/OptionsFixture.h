#pragma once
// A program folder in a temporary directory for the options dialog: the English texts, the
// engine settings and the interface settings over it, the run-at-logon folders redirected into
// it. No service library is there unless a test puts one in.

#include "model/Settings.h"
#include "model/UISettings.h"
#include "model/bmTranslator.h"
#include "options/interface_Options.h"
#include "ui/FormEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

class TOptionsFixture
{
public:
    TOptionsFixture()
    {
        const QString root = Dir.path() + u"/"_qs;
        qputenv("VW_IPC_DIR", QFile::encodeName(root + u"ipc"_qs));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + u"config"_qs));
        qputenv("VW_SYSTEM_AUTOSTART_DIR", QFile::encodeName(root + u"xdg/autostart"_qs));
        Program = root + u"program/"_qs;
        QDir().mkpath(Program + u"Languages"_qs);
        QDir().mkpath(Program + u"Settings"_qs);
        QDir().mkpath(Program + u"DB"_qs);
        for (const char *f : {"english.kui", "english.kms"})
            QFile::copy(QStringLiteral(VW_BIN_DIR "/Languages/") + QString::fromLatin1(f),
                        Program + u"Languages/"_qs + QString::fromLatin1(f));
        Translator = std::make_unique<TTranslator>(Program + u"Languages/"_qs, Program);
        Translator->SetLanguage(u"english"_qs);
        UI = std::make_unique<TUISettings>(Program + u"Settings/"_qs, Program, 1024, 768, u"tester"_qs);
        UI->ResetInterfaceSettings();
        Settings = std::make_unique<TSettings>(Program + u"Settings/"_qs, Program + u"DB/"_qs, Program);
        Settings->ResetSettings();
        Settings->SetTemporaryDirectory(root + u"temp/"_qs);
        QDir().mkpath(root + u"temp"_qs);
        Forms::SetEnvironment(Translator.get(), UI.get());
    }
    ~TOptionsFixture() { Forms::SetEnvironment(nullptr, nullptr); }

    // A dialog shown (so loaded) on the settings.
    std::unique_ptr<Tform_Options> Open()
    {
        auto form = std::make_unique<Tform_Options>(*Settings, *UI);
        form->ServiceWaitMs = 10;
        form->show();
        return form;
    }

    QString Root() const { return Dir.path() + u"/"_qs; }
    QString UserAutostart() const { return Root() + u"config/autostart/"_qs; }
    QString SystemAutostart() const { return Root() + u"xdg/autostart/"_qs; }

    QTemporaryDir Dir;
    QString Program;
    std::unique_ptr<TTranslator> Translator;
    std::unique_ptr<TUISettings> UI;
    std::unique_ptr<TSettings> Settings;
};
