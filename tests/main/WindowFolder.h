/*
 * Builds a throwaway program folder under a temporary directory and points the environment at it,
 * so that a main window made afterwards works there. The constructor copies the language files,
 * sets the variables, puts the recording opener on PATH and then makes the utilities object that
 * supplies the settings and database folders. EditUI, EditSettings and WriteTasks load what is
 * stored, change it and save it again, keeping nothing in memory between calls. The free functions
 * at the end read the window's log page back.
 */
#pragma once
// A program folder of its own for a main-window test: language files, object folders, a
// recording shutdown and a recording "xdg-open" first on PATH.
#include "main/LogPage.h"
#include "main/interface_Main.h"
#include "model/GlobalUtils.h"
#include "model/KesCommonW.h"
#include "model/Settings.h"
#include "model/Task.h"
#include "model/UISettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <functional>
#include <memory>

class TWindowFolder
{
public:
    TWindowFolder()
    {
        // The trailing slash is part of the value: file names are appended to it directly.
        m_program = m_dir.path() + u"/prog/"_qs;
        QDir().mkpath(m_program + u"Languages"_qs);
        for (const QString &f : {u"english.kui"_qs, u"english.kms"_qs})
            QFile::copy(QStringLiteral(VW_BIN_DIR "/Languages/") + f, m_program + u"Languages/"_qs + f);
        qputenv("VW_PROGRAM_DIR", m_program.toUtf8());
        qputenv("VW_IPC_DIR", (m_dir.path() + u"/ipc"_qs).toUtf8());
        qputenv("XDG_RUNTIME_DIR", m_dir.path().toUtf8());
        qputenv("VW_SHUTDOWN_COMMAND", "/bin/false");
        // The desktop's opener records what it is asked to open.
        QDir().mkpath(m_dir.path() + u"/bin"_qs);
        // The shell's printf repeats its format for each argument, which gives one line per
        // argument, and >> lets several calls add up in the same log.
        WriteScript(m_dir.path() + u"/bin/xdg-open"_qs, "printf '%s\\n' \"$@\" >> \"" +
                                                           OpenedLog().toUtf8() + "\"\n");
        if (m_savedPath.isEmpty())
            m_savedPath = qgetenv("PATH");
        // The script's folder goes before the saved PATH, so it wins the lookup of xdg-open while
        // other tools are still found further along.
        qputenv("PATH", (m_dir.path() + u"/bin:"_qs).toUtf8() + m_savedPath);
        m_utils = std::make_unique<TGlobalUtils>(m_program, false);
        m_utils->EnsureFolders();
        EditUI([](TUISettings &ui) {
            ui.ShowWelcomeScreen = false;
            ui.CalculateSize = false;
        });
    }
    // Puts back the PATH the constructor found, so a later object does not stack its folder on a
    // deleted one.
    ~TWindowFolder() { qputenv("PATH", m_savedPath); }

    QString Program() const { return m_program; }
    QString Root() const { return m_dir.path(); }
    TGlobalUtils &Utils() { return *m_utils; }
    QString OpenedLog() const { return m_dir.path() + u"/opened.log"_qs; }
    // What the recording opener was asked to open, one argument a line.
    QStringList Opened() const
    {
        QFile f(OpenedLog());
        // No log yet means that nothing was opened, which is an empty list and not an error.
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    static void WriteScript(const QString &path, const QByteArray &body)
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        f.write("#!/bin/sh\n" + body);
        f.close();
        // A newly written file has no execute bit, and without it the script could not be started
        // from PATH.
        f.setPermissions(f.permissions() | QFile::ExeOwner);
    }

    void WriteProductIni(const QStringList &lines)
    {
        QFile f(m_program + u"product.ini"_qs);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write product.ini");
        f.write(lines.join(u"\n"_qs).toUtf8() + "\n");
    }

    void EditUI(const std::function<void(TUISettings &)> &edit)
    {
        TUISettings ui(m_utils->settingsFolder(), m_program, 1024, 768);
        ui.LoadInterfaceSettings();
        edit(ui);
        ui.SaveInterfaceSettings(false);
    }

    void EditSettings(const std::function<void(TSettings &)> &edit)
    {
        TSettings settings(m_utils->settingsFolder(), m_utils->dbFolder(), m_program);
        settings.LoadSettings();
        edit(settings);
        settings.SaveSettings(false);
    }

    // Adds tasks to the list in force; returns their IDs.
    QStringList WriteTasks(const QList<std::function<void(TTask &)>> &tasks)
    {
        TSettings settings(m_utils->settingsFolder(), m_utils->dbFolder(), m_program);
        settings.LoadSettings();
        // The stored list is loaded first because SaveList writes the whole list; without this the
        // tasks already there would be lost.
        settings.LoadList();
        QStringList ids;
        for (const auto &fill : tasks) {
            auto t = std::make_unique<TTask>();
            t->ID = NewID();
            // The default name is eight characters of the ID, skipping its first one. The fill
            // function runs after the defaults, so it can replace any of them, the ID included.
            t->Name = t->ID.mid(1, 8);
            t->ScheduleType = 1;
            fill(*t);
            // Read after fill and before the move, which leaves t empty.
            ids << t->ID;
            settings.AddTask(std::move(t));
        }
        settings.SaveList();
        return ids;
    }

private:
    // Declared first and so destroyed last: the folder still exists while m_utils goes away.
    QTemporaryDir m_dir;
    QString m_program;
    QByteArray m_savedPath;
    std::unique_ptr<TGlobalUtils> m_utils;
};

inline QString LogOf(Tform_KB8_Main &w)
{
    return w.tab_Log->Text();
}

// A line of the log page marked as an error that holds the text.
inline bool LoggedError(Tform_KB8_Main &w, const QString &text)
{
    for (const QString &line : LogOf(w).split(u'\n'))
        if (line.startsWith(u"ERR "_qs) && line.contains(text))
            return true;
    return false;
}
