#include "main/LogPage.h"

#include "ui/DisplayTexts.h"

#include <QPrinter>

#include <memory>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

TLogPage::TLogPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tab_Log"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    re_Log = new QTextEdit(this);
    re_Log->setObjectName(QStringLiteral("re_Log"));
    re_Log->setReadOnly(true);
    re_Log->setAcceptRichText(false);
    re_Log->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    re_Log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    re_Log->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(re_Log);
}

void TLogPage::AddLine(const QString &text, bool isError, bool asIs)
{
    QString line = text;
    if (!asIs) {
        const QDateTime now = QDateTime::currentDateTime();
        line = (isError ? u"ERR"_qs : u"   "_qs) + QLatin1Char(' ') + vw::ui::DateTimeText(now) + QLatin1Char(' ') + text;
    }
    QTextCursor cursor(re_Log->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(isError ? QColor(255, 0, 0) : QColor(0, 0, 0));
    if (!re_Log->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(line, format);
    // Keep the newest lines in view.
    re_Log->verticalScrollBar()->setValue(re_Log->verticalScrollBar()->maximum());
}

void TLogPage::Clear()
{
    re_Log->clear();
}

void TLogPage::SelectAll()
{
    re_Log->setFocus();
    re_Log->selectAll();
}

void TLogPage::Copy()
{
    if (HasSelection())
        re_Log->copy();
}

bool TLogPage::HasSelection() const
{
    return re_Log->textCursor().hasSelection();
}

bool TLogPage::WordWrap() const
{
    return re_Log->lineWrapMode() != QTextEdit::NoWrap;
}

void TLogPage::SetWordWrap(bool on)
{
    re_Log->setLineWrapMode(on ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
}

void TLogPage::ToggleWordWrap()
{
    SetWordWrap(!WordWrap());
}

void TLogPage::SetLogFont(const QString &name, int pointSize)
{
    QFont f = re_Log->font();
    if (!name.isEmpty())
        f.setFamily(name);
    if (pointSize > 0)
        f.setPointSize(pointSize);
    f.setStyleHint(QFont::Monospace);
    re_Log->setFont(f);
}

QString TLogPage::Text() const
{
    return re_Log->toPlainText();
}

void TLogPage::Print(QPrinter &printer, const QString &title) const
{
    printer.setDocName(title);
    std::unique_ptr<QTextDocument> copy(re_Log->document()->clone());
    copy->setMetaInformation(QTextDocument::DocumentTitle, title);
    copy->setDefaultFont(re_Log->font());
    copy->print(&printer);
}
