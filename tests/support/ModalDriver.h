#pragma once
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <source_location>
#include <utility>

// Drives modal windows in tests without ever hanging them.
//
// DriveModal runs `open`, which opens a modal window and blocks in its loop, and acts on that
// window with `act` once it is on screen:
//
//     int answer = 0;
//     if (!DriveModal<QMessageBox>("the question box",
//                                  [&] { answer = QuestionBoxW(nullptr, text, caption); },
//                                  [&](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); }))
//         return;
//     QCOMPARE(answer, KesBox::IdYes);
//
// The test fails, with a message naming the expected window, and every modal window opened since
// the call is closed so that `open` returns, when:
// - `open` returns without a modal window having opened,
// - the window that opened is not a W,
// - a check inside `act` failed (QVERIFY and QCOMPARE only leave the lambda),
// - the deadline expires: no window yet, or the window (or one opened from it) still open.
// DriveModal then returns false: leave the test function. A modal window that was already open
// when DriveModal was called is left alone, so a window opened from inside another one is
// driven by a DriveModal inside the outer one's `act`.
//
// ExecModal runs a dialog that closes by itself, under the same deadline.

inline constexpr int ModalDeadlineMs = 20000;
inline constexpr int ModalActivationGraceMs = 2000;

namespace ModalDriverDetail {

inline QString Describe(const QWidget *w)
{
    return u"%1 \"%2\""_qs.arg(QString::fromLatin1(w->metaObject()->className()), w->windowTitle());
}

// Closes the modal windows from the top down, leaving `keep` (and what lies below it) open.
inline void CloseModalsAbove(QWidget *keep)
{
    for (int guard = 0; guard < 32; ++guard) {
        QWidget *top = QApplication::activeModalWidget();
        if (!top || top == keep)
            return;
        if (auto *dialog = qobject_cast<QDialog *>(top))
            dialog->reject();
        if (top->isVisible())
            top->hide(); // a dialog that refuses to be rejected; hiding ends its loop too
    }
}

// Fails the current test once, at the caller's place, when it expires or when told to.
class TModalWatch
{
public:
    TModalWatch(const char *expected, int deadlineMs, std::source_location where)
        : m_Expected(QString::fromUtf8(expected))
        , m_DeadlineMs(deadlineMs)
        , m_Where(where)
        , m_Keep(QApplication::activeModalWidget())
        , m_FailedBefore(QTest::currentTestFailed())
    {
        m_Deadline.setSingleShot(true);
        QObject::connect(&m_Deadline, &QTimer::timeout, &m_Deadline, [this] { Expire(); });
        m_Deadline.start(deadlineMs);
    }
    TModalWatch(const TModalWatch &) = delete;
    TModalWatch &operator=(const TModalWatch &) = delete;

    // Fails the test with `why` and closes what was opened since the watch began.
    void Fail(const QString &why)
    {
        m_Deadline.stop();
        if (!m_Failed) {
            m_Failed = true;
            const QByteArray message = why.toUtf8();
            QTest::qFail(message.constData(), m_Where.file_name(), int(m_Where.line()));
        }
        CloseModalsAbove(m_Keep);
    }

    bool CheckFailed() const { return !m_FailedBefore && QTest::currentTestFailed(); }
    bool Failed() const { return m_Failed || CheckFailed(); }
    QWidget *Kept() const { return m_Keep; }
    const QString &Expected() const { return m_Expected; }
    void SetWindow(QWidget *w) { m_Window = w; }
    void Stop() { m_Deadline.stop(); }

private:
    void Expire()
    {
        const QString seconds = QString::number(m_DeadlineMs / 1000.0);
        if (!m_Window)
            Fail(u"%1 did not open within %2 s"_qs.arg(m_Expected, seconds));
        else
            Fail(u"%1 (%2) was still open after %3 s; closed it"_qs.arg(m_Expected, Describe(m_Window), seconds));
    }

    QString m_Expected;
    int m_DeadlineMs;
    std::source_location m_Where;
    QPointer<QWidget> m_Keep;
    QPointer<QWidget> m_Window;
    bool m_FailedBefore;
    bool m_Failed = false;
    QTimer m_Deadline;
};

} // namespace ModalDriverDetail

template <class W = QWidget, class Open, class Act>
[[nodiscard]] bool DriveModal(const char *expected, Open &&open, Act &&act, int deadlineMs = ModalDeadlineMs,
                              std::source_location where = std::source_location::current())
{
    using namespace ModalDriverDetail;
    TModalWatch watch(expected, deadlineMs, where);
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QElapsedTimer shown;
    QPointer<QWidget> candidate;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal == watch.Kept())
            return;
        // Act on the window as the user finds it: active, with its first focus set. A platform
        // that never activates windows gets a short grace instead.
        if (modal != candidate) {
            candidate = modal;
            shown.start();
        }
        if (!modal->isActiveWindow() && !shown.hasExpired(ModalActivationGraceMs))
            return;
        poll.stop();
        seen = true;
        watch.SetWindow(modal);
        W *window = dynamic_cast<W *>(modal);
        if (!window) {
            watch.Fail(u"%1 was expected, but %2 opened; closed it"_qs.arg(watch.Expected(), Describe(modal)));
            return;
        }
        const QString described = Describe(modal);
        act(window);
        if (watch.CheckFailed())
            watch.Fail(u"a check failed while acting on %1 (%2); closed it"_qs.arg(watch.Expected(), described));
    });
    poll.start();
    std::forward<Open>(open)();
    poll.stop();
    watch.Stop();
    if (!seen && !watch.Failed())
        watch.Fail(u"%1 was expected, but no modal window opened"_qs.arg(watch.Expected()));
    return !watch.Failed();
}

// Runs dialog.exec() for a window that closes by itself; fails and closes it at the deadline.
[[nodiscard]] inline bool ExecModal(QDialog &dialog, const char *expected, int deadlineMs = ModalDeadlineMs,
                                    std::source_location where = std::source_location::current())
{
    ModalDriverDetail::TModalWatch watch(expected, deadlineMs, where);
    watch.SetWindow(&dialog);
    dialog.exec();
    watch.Stop();
    return !watch.Failed();
}
