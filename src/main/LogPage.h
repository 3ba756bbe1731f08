#pragma once
#include <QFont>
#include <QWidget>

#include <optional>

class IMainHost;
class QAction;
class QMenu;
class QPrinter;
class QTextDocument;
class QTextEdit;

// The Log page: the interface's own lines and the engine's, red for errors, newest in view.
// It keeps the newest MaxLines lines (the whole log stays in the engine's log file), so a program
// that runs for weeks holds no more than after a day.
// The lines live in a document; the editor that shows them is made when the page is first shown
// (laying out text loads the fonts, which a window in the notification area does not need yet).
// With a host (the main window) the page also owns the Log menu and its pop-up, whose entries are
// made when either first opens, and their commands.
class TLogPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int MaxLines = 5000;
    static constexpr int TrimLines = 500; // lines removed beyond the limit at once

    explicit TLogPage(QWidget *parent = nullptr);

    // An as-is line is written as given; any other starts with "ERR" (or three spaces) and the
    // current date and time. arrival: the engine's lines carry the arrival number of their batch
    // (link/FeedArrival.h), the interface's own lines 0.
    void AddLine(const QString &text, bool isError, bool asIs, quint64 arrival = 0);
    void Clear();
    // Empties the page but for the engine's lines that arrived after the given arrival number
    // (those belong to the backup that starts); 0 empties it all.
    void ClearArrivedUpTo(quint64 arrival);
    // How many of the engine's error lines arrived after the given arrival number.
    int ErrorLinesArrivedAfter(quint64 arrival) const;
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

    // The editor showing the lines ("re_Log"), made on first use.
    QTextEdit *Editor();
    // Null until the page was shown or the editor asked for.
    QTextEdit *re_Log = nullptr;

    // Makes the Log menu (for the window's menu bar) and the commands work through the host.
    void SetHost(IMainHost *host);
    // The Log menu ("m_Log"): its entries are made when it first opens. Null without a host.
    QMenu *Menu() const { return m_Log; }
    // The pop-up of the editor ("pop_Log"), made when first asked for.
    QMenu *Popup();
    void TranslateCaptions();

    // Commands.
    void m_Log_ClearClick();
    void m_Log_SelectAllClick();
    void m_Log_CopyClick();
    void m_Log_WordWrapClick();
    void m_Log_PrintClick();
    void m_Log_OpenClick();
    void m_Log_DeleteClick();

    // The menu's entries, made when it first opens (null until then).
    QAction *m_Log_Clear = nullptr, *m_Log_SelectAll = nullptr, *m_Log_Copy = nullptr, *m_Log_WordWrap = nullptr;
    QAction *m_Log_Print = nullptr, *m_Log_Open = nullptr, *m_Log_Delete = nullptr;
    QMenu *pop_Log = nullptr;
    QAction *m_Pop_Clear = nullptr, *m_Pop_SelectAll = nullptr, *m_Pop_Copy = nullptr, *m_Pop_Wrap = nullptr;

signals:
    void ContextMenuAt(const QPoint &globalPos);

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Calls visit on the engine's lines that arrived after the given arrival number, newest first
    // (they are at the end of the page).
    template <typename Visit> void ForLinesArrivedAfter(quint64 arrival, Visit visit) const;
    void CreateMenuEntries();
    void OpenLogCopy(const QString &copy);

    IMainHost *m_host = nullptr;
    QMenu *m_Log = nullptr;

    QTextDocument *m_document;
    std::optional<QFont> m_logFont; // set by SetLogFont; else the page's own
    bool m_wrap = true;
};
