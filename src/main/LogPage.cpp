#include "main/LogPage.h"

#include "model/DateTimeText.h"

#include <QPrinter>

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
    TLineData(quint64 arrival, bool isError) : arrival(arrival), isError(isError) {}
    quint64 arrival;
    bool isError;
};

const TLineData *lineData(const QTextBlock &block)
{
    return static_cast<const TLineData *>(block.userData());
}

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
    if (re_Log)
        return re_Log;
    re_Log = new QTextEdit(this);
    re_Log->setObjectName(QStringLiteral("re_Log"));
    re_Log->setDocument(m_document);
    re_Log->setReadOnly(true);
    re_Log->setAcceptRichText(false);
    re_Log->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    re_Log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    re_Log->setContextMenuPolicy(Qt::CustomContextMenu);
    re_Log->setLineWrapMode(m_wrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    if (m_logFont)
        re_Log->setFont(*m_logFont);
    connect(re_Log, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { emit ContextMenuAt(re_Log->viewport()->mapToGlobal(p)); });
    layout()->addWidget(re_Log);
    re_Log->show();
    re_Log->moveCursor(QTextCursor::End);
    re_Log->verticalScrollBar()->setValue(re_Log->verticalScrollBar()->maximum());
    return re_Log;
}

void TLogPage::showEvent(QShowEvent *event)
{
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
    if (!m_document->isEmpty())
        cursor.insertBlock();
    cursor.insertText(line, format);
    cursor.block().setUserData(new TLineData(arrival, isError));
    // The oldest lines go in one piece: removing a line lays out the page again.
    if (m_document->blockCount() > MaxLines) {
        QTextCursor head(m_document);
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
    QList<Kept> kept;
    // Lines of a backup that reached the window before its start: at the end of the page.
    if (arrival != 0)
        ForLinesArrivedAfter(arrival, [&kept](const QTextBlock &b, const TLineData &d) {
            kept.prepend({b.text(), d.isError, d.arrival});
        });
    Clear();
    for (const Kept &k : std::as_const(kept))
        AddLine(k.text, k.isError, true, k.arrival);
}

int TLogPage::ErrorLinesArrivedAfter(quint64 arrival) const
{
    int count = 0;
    ForLinesArrivedAfter(arrival, [&count](const QTextBlock &, const TLineData &d) { count += d.isError ? 1 : 0; });
    return count;
}

void TLogPage::SelectAll()
{
    Editor()->setFocus();
    re_Log->selectAll();
}

void TLogPage::Copy()
{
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
    std::unique_ptr<QTextDocument> copy(m_document->clone());
    copy->setMetaInformation(QTextDocument::DocumentTitle, title);
    copy->setDefaultFont(m_logFont.value_or(font()));
    copy->print(&printer);
}
