#pragma once
#include "ui/KesDialogsW.h"

#include <QList>
#include <QQueue>
#include <QString>
#include <QStringList>

// Answers the program's prompts from queues and records every prompt, so that window tests
// run without modal loops. Installs itself on construction, restores the previous override
// when destroyed. A prompt without a queued answer is recorded and answered the cautious
// way: No for questions (Cancel when the box has no No), cancel for everything else.
class TScriptedPrompts : public TPromptService
{
public:
    enum TKind { InfoPrompt, QuestionPrompt, FolderPrompt, FilePrompt, InputPrompt, ConditionPrompt };

    struct TRecord
    {
        TKind Kind;
        QString Caption;
        QString Text;      // message, prompt, or folder-picker title
        QString Extra;     // condition caption, folder-picker root, or file-dialog filter
        QString Hint;      // condition hint
        QString Value;     // starting folder, input text, or file-dialog initial folder
        int Style = 0;     // question style, folder-picker options, or file-dialog mode
        bool Flag = false; // password flag of an input, starting state of a condition
        QWidget *Owner = nullptr;
    };

    TScriptedPrompts()
        : m_Previous(Override())
    {
        SetOverride(this);
    }
    ~TScriptedPrompts() override { SetOverride(m_Previous); }
    TScriptedPrompts(const TScriptedPrompts &) = delete;
    TScriptedPrompts &operator=(const TScriptedPrompts &) = delete;

    void QueueQuestion(int answer) { m_Questions.enqueue(answer); }
    void QueueInput(bool ok, const QString &text = QString()) { m_Inputs.enqueue({ok, text}); }
    void QueueCondition(bool ok, bool checked) { m_Conditions.enqueue({ok, checked}); }
    void QueueFolder(bool ok, const QString &folder = QString()) { m_Folders.enqueue({ok, folder}); }
    void QueueFiles(const QStringList &files) { m_Files.enqueue(files); } // empty: cancelled

    const QList<TRecord> &Records() const { return m_Records; }
    QList<TRecord> Records(TKind kind) const
    {
        QList<TRecord> result;
        for (const TRecord &r : m_Records)
            if (r.Kind == kind)
                result << r;
        return result;
    }
    void Clear()
    {
        m_Records.clear();
        m_Questions.clear();
        m_Inputs.clear();
        m_Conditions.clear();
        m_Folders.clear();
        m_Files.clear();
    }

    void InfoBox(QWidget *owner, const QString &text, const QString &caption) override
    {
        m_Records << TRecord{InfoPrompt, caption, text, {}, {}, {}, 0, false, owner};
    }

    int QuestionBox(QWidget *owner, const QString &text, const QString &caption, int style) override
    {
        m_Records << TRecord{QuestionPrompt, caption, text, {}, {}, {}, style, false, owner};
        if (!m_Questions.isEmpty())
            return m_Questions.dequeue();
        const int buttons = style & 0x0F;
        if (buttons == KesBox::YesNo || buttons == KesBox::YesNoCancel)
            return KesBox::IdNo;
        return buttons == KesBox::Ok ? KesBox::IdOk : KesBox::IdCancel;
    }

    bool SelectDir(const QString &title, const QString &root, QString &folder, QWidget *owner, int options) override
    {
        m_Records << TRecord{FolderPrompt, {}, title, root, {}, folder, options, false, owner};
        if (m_Folders.isEmpty())
            return false;
        const auto [ok, chosen] = m_Folders.dequeue();
        if (ok)
            folder = chosen;
        return ok;
    }

    bool FileDialog(QWidget *owner, TFileDialogW &dialog, QStringList &files) override
    {
        m_Records << TRecord{FilePrompt, dialog.Title, dialog.Title, dialog.Filter, {}, dialog.InitialDir,
                             int(dialog.Mode), dialog.AllowMultiSelect, owner};
        if (m_Files.isEmpty())
            return false;
        const QStringList chosen = m_Files.dequeue();
        if (chosen.isEmpty())
            return false;
        files = chosen;
        dialog.FileName = chosen.first();
        return true;
    }

    bool AskInput(const QString &caption, const QString &prompt, bool password, QString &text) override
    {
        m_Records << TRecord{InputPrompt, caption, prompt, {}, {}, text, 0, password, nullptr};
        if (m_Inputs.isEmpty())
            return false;
        const auto [ok, answer] = m_Inputs.dequeue();
        if (ok)
            text = answer;
        return ok;
    }

    bool AskCondition(const QString &caption, const QString &prompt, const QString &conditionCaption, bool &checked,
                      const QString &hint) override
    {
        m_Records << TRecord{ConditionPrompt, caption, prompt, conditionCaption, hint, {}, 0, checked, nullptr};
        if (m_Conditions.isEmpty())
            return false;
        const auto [ok, answer] = m_Conditions.dequeue();
        if (ok)
            checked = answer;
        return ok;
    }

private:
    TPromptService *m_Previous;
    QList<TRecord> m_Records;
    QQueue<int> m_Questions;
    QQueue<std::pair<bool, QString>> m_Inputs;
    QQueue<std::pair<bool, bool>> m_Conditions;
    QQueue<std::pair<bool, QString>> m_Folders;
    QQueue<QStringList> m_Files;
};
