#pragma once
#include <QWidget>

class QPrinter;
class QTextEdit;

// The Log page: the interface's own lines and the engine's, red for errors, newest in view.
class TLogPage : public QWidget
{
    Q_OBJECT
public:
    explicit TLogPage(QWidget *parent = nullptr);

    // An as-is line is written as given; any other starts with "ERR" (or three spaces) and the
    // current date and time.
    void AddLine(const QString &text, bool isError, bool asIs);
    void Clear();
    void SelectAll();
    void Copy();
    bool HasSelection() const;
    bool WordWrap() const;
    void SetWordWrap(bool on);
    void ToggleWordWrap();
    void SetLogFont(const QString &name, int pointSize);
    QString Text() const;
    // Prints the page's text with the document title.
    void Print(QPrinter &printer, const QString &title) const;

    QTextEdit *re_Log;
};
