/*
 * Builds a throwaway program folder and loads the program's model objects over it in the order
 * they depend on each other: the folders first, then the texts, the interface settings and the
 * task settings. The translator and interface settings are shared with the windows through
 * Forms::SetEnvironment until the fixture is destroyed, so windows must not outlive it. Tests fill
 * the task list with AddTask.
 */
#pragma once
#include "model/Conversions.h"
#include "model/GlobalUtils.h"
#include "model/Settings.h"
#include "model/Task.h"
#include "model/UISettings.h"
#include "model/bmTranslator.h"
#include "ui/FormEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

// A program folder with the real English language files, its folders, the interface settings
// and an empty task list, installed for the windows.
class TEditorFixture
{
public:
    TEditorFixture()
    {
        // The trailing slash is needed, as later paths are made by appending to Program directly.
        Program = Dir.path() + u"/prog/"_qs;
        QDir().mkpath(Program + u"Languages"_qs);
        for (const QString &f : {u"english.kui"_qs, u"english.kms"_qs})
            QFile::copy(QStringLiteral(VW_BIN_DIR "/Languages/") + f, Program + u"Languages/"_qs + f);
        qputenv("VW_PROGRAM_DIR", Program.toUtf8());
        qputenv("VW_IPC_DIR", (Dir.path() + u"/ipc"_qs).toUtf8());
        Utils = std::make_unique<TGlobalUtils>(Program, false);
        Utils->EnsureFolders();
        Translator = std::make_unique<TTranslator>(Utils->languagesFolder(), Program);
        UISettings = std::make_unique<TUISettings>(Utils->settingsFolder(), Program, 1024, 768, u"tester"_qs);
        UISettings->ResetInterfaceSettings();
        Forms::SetEnvironment(Translator.get(), UISettings.get());
        Settings = std::make_unique<TSettings>(Utils->settingsFolder(), Utils->dbFolder(), Program);
        Settings->LoadSettings();
        Settings->LoadList();
    }
    // The windows' pointers are cleared before the members they point to are destroyed.
    ~TEditorFixture() { Forms::SetEnvironment(nullptr, nullptr); }

    // Adds a task to the list (in memory) and returns its ID.
    QString AddTask(const QString &name, const std::function<void(TTask &)> &fill = {})
    {
        auto t = std::make_unique<TTask>();
        t->ID = NewID();
        t->Name = name;
        t->ScheduleType = 1;
        if (fill)
            fill(*t);
        // Read after fill, which may have replaced the ID, and before the move, which leaves t
        // empty.
        const QString id = t->ID;
        Settings->AddTask(std::move(t));
        return id;
    }

    // Declared first and so destroyed last: the folder outlives the objects working in it.
    QTemporaryDir Dir;
    QString Program;
    std::unique_ptr<TGlobalUtils> Utils;
    std::unique_ptr<TTranslator> Translator;
    std::unique_ptr<TUISettings> UISettings;
    std::unique_ptr<TSettings> Settings;
};
