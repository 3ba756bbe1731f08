/*
 * Collects log lines in a text document that exists from construction, and attaches an editor to
 * it only on demand. AddLine writes each line with its colour and a hidden arrival number, and
 * trims the oldest lines; the arrival numbers later let the page tell a starting backup's lines
 * from older ones. Wrap mode and font are kept in members, so they can be set before the editor
 * exists. Once SetHost has supplied a host, the menu and the pop-up run the same command methods,
 * several of which ask for the password first.
 */
#include "main/LogPage.h"

#include "link/EngineCommands.h"
#include "main/MainHost.h"
#include "main/NamedControls.h"
#include "model/DateTimeText.h"
#include "model/GlobalUtils.h"
#include "model/KesCommonW.h"
#include "model/TextFormat.h"
#include "model/bmTranslator.h"
#include "ui/DisplayTexts.h"
#include "ui/KesDialogsW.h"
#include "ui/BackgroundWork.h"

#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>

#include <memory>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// What a line of the page remembers besides its text.
class TLineData : public QTextBlockUserData
{
public:
    // The arrival number appears nowhere in the line's text, so it has to travel with the block.
    // The document owns this object and deletes it with the block.
    TLineData(quint64 arrival, bool isError) : arrival(arrival), isError(isError) {}
    quint64 arrival;
    bool isError;
};

// Returns null for a block that was given no data, so callers test the result. The cast relies on
// TLineData being the one type stored in this document's blocks.
const TLineData *lineData(const QTextBlock &block)
{
    return static_cast<const TLineData *>(block.userData());
}

// How long the engine gets to copy its log before the copy is opened.
constexpr int LogCopyWaitMs = 3000;

} // namespace

TLogPage::TLogPage(QWidget *parent) : QWidget(parent), m_document(new QTextDocument(this))
{
    // A read-only page needs no undo history.
    m_document->setUndoRedoEnabled(false);
    setObjectName(QStringLiteral("tab_Log"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

QTextEdit *TLogPage::Editor()
{
    // Later calls return the same editor, so callers may use Editor() without asking whether the
    // page was ever shown.
    if (re_Log)
        return re_Log;
    re_Log = new QTextEdit(this);
    re_Log->setObjectName(QStringLiteral("re_Log"));
    // The document is a child of the page, not of the editor, and already holds the lines added
    // before this point.
    re_Log->setDocument(m_document);
    re_Log->setReadOnly(true);
    re_Log->setAcceptRichText(false);
    re_Log->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    re_Log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    re_Log->setContextMenuPolicy(Qt::CustomContextMenu);
    // Wrap mode and font chosen before the editor existed take effect here.
    re_Log->setLineWrapMode(m_wrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    if (m_logFont)
        re_Log->setFont(*m_logFont);
    // A scroll area reports this position in the coordinates of its viewport, so the viewport has
    // to map it to the screen.
    connect(re_Log, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { emit ContextMenuAt(re_Log->viewport()->mapToGlobal(p)); });
    layout()->addWidget(re_Log);
    re_Log->show();
    // Lines may have gathered before the editor was made, so it starts at the newest one.
    re_Log->moveCursor(QTextCursor::End);
    re_Log->verticalScrollBar()->setValue(re_Log->verticalScrollBar()->maximum());
    return re_Log;
}

void TLogPage::showEvent(QShowEvent *event)
{
    // Later show events find the editor already made and cost nothing more.
    Editor();
    QWidget::showEvent(event);
}

void TLogPage::AddLine(const QString &text, bool isError, bool asIs, quint64 arrival)
{
    const QString line = asIs ? text : LogLineText(isError, QDateTime::currentDateTime(), text);
    QTextCursor cursor(m_document);
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(isError ? QColor(255, 0, 0) : QColor(0, 0, 0));
    // An empty document already has one block, which the first line fills; a new block here would
    // leave a blank line on top.
    if (!m_document->isEmpty())
        cursor.insertBlock();
    cursor.insertText(line, format);
    // Attached after the text, to the block in which the cursor then stands; the document takes
    // ownership.
    cursor.block().setUserData(new TLineData(arrival, isError));
    // The oldest lines go in one piece: removing a line lays out the page again.
    if (m_document->blockCount() > MaxLines) {
        QTextCursor head(m_document);
        // Removes the excess plus TrimLines, so the next trim is some 500 lines away. At 5001
        // blocks the cursor spans 5001 - 5000 + 500 = 501 blocks, and 4500 remain.
        head.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, m_document->blockCount() - MaxLines + TrimLines);
        head.removeSelectedText();
    }
    // Keep the newest lines in view.
    if (re_Log)
        re_Log->verticalScrollBar()->setValue(re_Log->verticalScrollBar()->maximum());
}

void TLogPage::Clear()
{
    if (re_Log)
        re_Log->clear();
    else
        m_document->clear();
}

template <typename Visit> void TLogPage::ForLinesArrivedAfter(quint64 arrival, Visit visit) const
{
    // Walks up from the end and stops at the first engine line that is not newer, which relies on
    // arrival numbers not falling down the page. Interface lines carry 0 and are passed over
    // without stopping. With arrivals 3, 0, 4, 5 down the page and a limit of 3, it visits 5 and
    // 4, skips 0 and stops at 3.
    for (QTextBlock b = m_document->lastBlock(); b.isValid(); b = b.previous()) {
        const TLineData *d = lineData(b);
        if (d && d->arrival != 0 && d->arrival <= arrival)
            break;
        if (d && d->arrival > arrival)
            visit(b, *d);
    }
}

void TLogPage::ClearArrivedUpTo(quint64 arrival)
{
    struct Kept
    {
        QString text;
        bool isError;
        quint64 arrival;
    };
    // Text and marks are copied out first, because Clear destroys the blocks and their data.
    QList<Kept> kept;
    // Lines of a backup that reached the window before its start: at the end of the page.
    if (arrival != 0)
        ForLinesArrivedAfter(arrival, [&kept](const QTextBlock &b, const TLineData &d) {
            // The walk runs newest first, so prepending restores the page's order.
            kept.prepend({b.text(), d.isError, d.arrival});
        });
    Clear();
    // Added as they are, since their text already has its final form; a second prefix and time
    // would otherwise be put in front. The colour is set again from isError.
    for (const Kept &k : std::as_const(kept))
        AddLine(k.text, k.isError, true, k.arrival);
}

int TLogPage::ErrorLinesArrivedAfter(quint64 arrival) const
{
    int count = 0;
    // With a limit of 0 the walk never stops early and counts the error lines of the whole page
    // that have an arrival number.
    ForLinesArrivedAfter(arrival, [&count](const QTextBlock &, const TLineData &d) { count += d.isError ? 1 : 0; });
    return count;
}

void TLogPage::SelectAll()
{
    // Makes the editor if needed, so re_Log is not null on the next line.
    Editor()->setFocus();
    re_Log->selectAll();
}

void TLogPage::Copy()
{
    // HasSelection is false without an editor, so this test also guards the pointer.
    if (HasSelection())
        re_Log->copy();
}

bool TLogPage::HasSelection() const
{
    return re_Log && re_Log->textCursor().hasSelection();
}

bool TLogPage::WordWrap() const
{
    return m_wrap;
}

void TLogPage::SetWordWrap(bool on)
{
    // Remembered even without an editor; Editor() applies it later.
    m_wrap = on;
    if (re_Log)
        re_Log->setLineWrapMode(on ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
}

void TLogPage::ToggleWordWrap()
{
    SetWordWrap(!WordWrap());
}

void TLogPage::SetLogFont(const QString &name, int pointSize)
{
    // Starts from the page's font, as the editor's own does.
    QFont f = m_logFont.value_or(font());
    if (!name.isEmpty())
        f.setFamily(name);
    if (pointSize > 0)
        f.setPointSize(pointSize);
    f.setStyleHint(QFont::Monospace);
    m_logFont = f;
    if (re_Log)
        re_Log->setFont(f);
}

QString TLogPage::Text() const
{
    return m_document->toPlainText();
}

void TLogPage::Print(QPrinter &printer, const QString &title) const
{
    printer.setDocName(title);
    // Title and font are set on a clone, so printing leaves the document on screen unchanged. The
    // clone has no parent, hence the owning pointer.
    std::unique_ptr<QTextDocument> copy(m_document->clone());
    copy->setMetaInformation(QTextDocument::DocumentTitle, title);
    copy->setDefaultFont(m_logFont.value_or(font()));
    copy->print(&printer);
}

// ---------------------------------------------------------------------------------------------
// The Log menu, its pop-up and their commands

void TLogPage::SetHost(IMainHost *host)
{
    m_host = host;
    // The menu and its connections are made once. A later call only replaces the host, as a second
    // connection to ContextMenuAt would open the pop-up twice.
    if (!m_host || m_Log)
        return;
    m_Log = new QMenu(this);
    m_Log->setObjectName(QStringLiteral("m_Log"));
    connect(m_Log, &QMenu::aboutToShow, this, [this] {
        // Must come first: the two lines below use actions that do not exist before the first
        // opening.
        CreateMenuEntries();
        m_Log_WordWrap->setChecked(WordWrap());
        m_Log_Copy->setEnabled(HasSelection());
    });
    connect(this, &TLogPage::ContextMenuAt, this, [this](const QPoint &p) { Popup()->popup(p); });
}

void TLogPage::CreateMenuEntries()
{
    // m_Log_Clear stands for the whole set of entries, which are made together.
    if (m_Log_Clear || !m_Log)
        return;
    m_Log_Clear = vw::main::NamedAction(this, "m_Log_Clear");
    m_Log_SelectAll = vw::main::NamedAction(this, "m_Log_SelectAll");
    m_Log_Copy = vw::main::NamedAction(this, "m_Log_Copy");
    m_Log_WordWrap = vw::main::NamedAction(this, "m_Log_WordWrap", true);
    m_Log_Print = vw::main::NamedAction(this, "m_Log_Print");
    m_Log_Open = vw::main::NamedAction(this, "m_Log_Open");
    m_Log_Delete = vw::main::NamedAction(this, "m_Log_Delete");
    m_Log->addAction(m_Log_Clear);
    m_Log->addAction(m_Log_SelectAll);
    m_Log->addAction(m_Log_Copy);
    m_Log->addSeparator();
    m_Log->addAction(m_Log_WordWrap);
    m_Log->addSeparator();
    m_Log->addAction(m_Log_Print);
    m_Log->addAction(m_Log_Open);
    m_Log->addAction(m_Log_Delete);
    connect(m_Log_Clear, &QAction::triggered, this, &TLogPage::m_Log_ClearClick);
    connect(m_Log_SelectAll, &QAction::triggered, this, &TLogPage::m_Log_SelectAllClick);
    connect(m_Log_Copy, &QAction::triggered, this, &TLogPage::m_Log_CopyClick);
    connect(m_Log_WordWrap, &QAction::triggered, this, &TLogPage::m_Log_WordWrapClick);
    connect(m_Log_Print, &QAction::triggered, this, &TLogPage::m_Log_PrintClick);
    connect(m_Log_Open, &QAction::triggered, this, &TLogPage::m_Log_OpenClick);
    connect(m_Log_Delete, &QAction::triggered, this, &TLogPage::m_Log_DeleteClick);
    // Earlier calls skipped these entries because they were still null.
    TranslateCaptions();
}

QMenu *TLogPage::Popup()
{
    if (pop_Log)
        return pop_Log;
    // The pop-up has actions of its own, but they trigger the same command methods as the menu's.
    pop_Log = new QMenu(this);
    pop_Log->setObjectName(QStringLiteral("pop_Log"));
    m_Pop_Clear = vw::main::NamedAction(this, "m_Pop_Clear");
    m_Pop_SelectAll = vw::main::NamedAction(this, "m_Pop_SelectAll");
    m_Pop_Copy = vw::main::NamedAction(this, "m_Pop_Copy");
    m_Pop_Wrap = vw::main::NamedAction(this, "m_Pop_Wrap", true);
    pop_Log->addAction(m_Pop_Clear);
    pop_Log->addAction(m_Pop_SelectAll);
    pop_Log->addAction(m_Pop_Copy);
    pop_Log->addSeparator();
    pop_Log->addAction(m_Pop_Wrap);
    connect(m_Pop_Clear, &QAction::triggered, this, &TLogPage::m_Log_ClearClick);
    connect(m_Pop_SelectAll, &QAction::triggered, this, &TLogPage::m_Log_SelectAllClick);
    connect(m_Pop_Copy, &QAction::triggered, this, &TLogPage::m_Log_CopyClick);
    connect(m_Pop_Wrap, &QAction::triggered, this, &TLogPage::m_Log_WordWrapClick);
    // Wrap mode and selection can change between openings, also through the menu, so both states
    // are read anew each time.
    connect(pop_Log, &QMenu::aboutToShow, this, [this] {
        m_Pop_Wrap->setChecked(WordWrap());
        m_Pop_Copy->setEnabled(HasSelection());
    });
    TranslateCaptions();
    return pop_Log;
}

void TLogPage::TranslateCaptions()
{
    const TTranslator *tr = m_host ? m_host->Translator() : nullptr;
    if (!tr)
        return;
    if (m_Log)
        m_Log->setTitle(tr->InterfaceText(12));
    // Entries that do the same in the menu and the pop-up share a text number. Either set may not
    // exist yet, so null actions are skipped.
    const QList<QPair<QAction *, int>> actions = {
        {m_Log_WordWrap, 13}, {m_Pop_Wrap, 13},       {m_Log_Clear, 569}, {m_Pop_Clear, 569},
        {m_Log_SelectAll, 570}, {m_Pop_SelectAll, 570}, {m_Log_Copy, 571},  {m_Pop_Copy, 571},
        {m_Log_Print, 572},   {m_Log_Open, 573},       {m_Log_Delete, 574}};
    for (const auto &a : actions)
        if (a.first)
            a.first->setText(tr->InterfaceText(a.second));
}

void TLogPage::m_Log_ClearClick()
{
    if (!m_host || !m_host->CheckPassword())
        return;
    Clear();
}

void TLogPage::m_Log_SelectAllClick()
{
    // The page is made current before the text is selected, so the focus goes to an editor that
    // can be seen.
    if (m_host)
        m_host->ShowPage(this);
    SelectAll();
}

void TLogPage::m_Log_CopyClick()
{
    Copy();
}

void TLogPage::m_Log_WordWrapClick()
{
    ToggleWordWrap();
}

void TLogPage::m_Log_PrintClick()
{
    if (!m_host)
        return;
    // Held until the method returns, so it covers the printing as well as the dialog, and a
    // cancelled dialog releases it too.
    TTrayMenuLock lock(*m_host);
    QPrinter printer;
    QPrintDialog dialog(&printer, m_host->HostWindow());
    if (dialog.exec() == QDialog::Accepted)
        Print(printer, FormatMessage(*m_host->Translator(), 461, vw::ui::ProductTitleText()));
}

void TLogPage::m_Log_OpenClick()
{
    if (!m_host || !m_host->CheckPassword())
        return;
    const QString db = m_host->GlobalUtils()->dbFolder();
    // Without a log file there is nothing to copy, and the command ends silently. The file names
    // are appended directly, so the folder text must end with a separator.
    if (!QFileInfo::exists(db + u"log.txt"_qs))
        return;
    const QString copy = db + u"log_copy.txt"_qs;
    m_host->PostEngineCommand(CMD_COPYLOG, copy);
    // The engine does not answer: it gets a while to copy, and the window stays responsive.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Override cursors stack, so a second click during the wait adds another, and each timer
    // removes one.
    QTimer::singleShot(LogCopyWaitMs, this, [this, copy] {
        QApplication::restoreOverrideCursor();
        OpenLogCopy(copy);
    });
}

void TLogPage::OpenLogCopy(const QString &copy)
{
    // This runs three seconds after the click, when shutdown may already have removed the tools.
    if (!m_host->Tools())
        return;
    // The tools and the path are captured by value, so the background work does not depend on
    // objects the window may drop meanwhile. The second function handles the result on the window
    // thread.
    m_host->Work().Start([tools = *m_host->Tools(), copy] { return tools.OpenWithShell(copy, QString()); },
                         [this](int result) {
                             const TTranslator *tr = m_host->Translator();
                             // Results above 32 mean success, the convention of the Windows
                             // ShellExecute call: 33 ends quietly, while 32 is logged and shown.
                             if (result > 32 || !tr)
                                 return;
                             const QString text = FormatMessage(*tr, 462, tr->ShellErrorMessage(result));
                             m_host->LogLine(text, true);
                             m_host->InfoBox(text);
                         });
}

void TLogPage::m_Log_DeleteClick()
{
    if (!m_host || !m_host->CheckPassword())
        return;
    // Any answer but Yes leaves both the page and the log file as they are.
    if (m_host->QuestionBox(m_host->Translator()->Message(463)) != KesBox::IdYes)
        return;
    Clear();
    m_host->PostEngineCommand(CMD_DELETELOG);
    // Logged last, after the page was emptied, so that Clear does not remove this line. The
    // engine's deletion is only posted, not awaited.
    m_host->LogLine(m_host->Translator()->Message(464), false);
}
