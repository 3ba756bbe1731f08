// Cases of the modal driver that must fail, each run by tst_modaldriver as its own process:
// every one must end (its windows closed) and name the window it expected.
#include "support/ModalDriver.h"

#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

// A failed QVERIFY or a false return from the driver ends a slot early, so "not reached" adds its
// own failure only if the driver wrongly reports success.
class ModalCases : public QObject
{
    Q_OBJECT
private slots:
    void neverOpens()
    {
        // The first lambda opens nothing, so there is no window to hand to the second one.
        if (!DriveModal<QDialog>("the test box", [] {}, [](QDialog *) {}, 1000))
            return;
        QFAIL("not reached");
    }

    void checkFailsInAction()
    {
        QDialog dialog;
        dialog.setWindowTitle(u"Pick"_qs);
        // QVERIFY returns from the lambda alone, without closing the dialog, so exec() would go on
        // blocking unless the driver ends it.
        if (!DriveModal<QDialog>("the test box", [&] { dialog.exec(); }, [](QDialog *) { QVERIFY(false); }))
            return;
        QFAIL("not reached");
    }

    void staysOpen()
    {
        QDialog dialog;
        if (!DriveModal<QDialog>("the test box", [&] { dialog.exec(); }, [](QDialog *) {}, 1000))
            return;
        QFAIL("not reached");
    }

    void wrongWindow()
    {
        QDialog dialog;
        dialog.setWindowTitle(u"Other"_qs);
        // A modal window does come up, but it is a plain QDialog and the cast to QMessageBox
        // cannot match it.
        if (!DriveModal<QMessageBox>("the question box", [&] { dialog.exec(); }, [](QMessageBox *) {}, 1000))
            return;
        QFAIL("not reached");
    }

    void nestedWindowLeftOpen()
    {
        QDialog dialog;
        if (!DriveModal<QDialog>(
                "the test box", [&] { dialog.exec(); },
                [](QDialog *outer) {
                    // This exec() runs inside the action, which runs inside dialog.exec(), so the
                    // inner loop has to end before the outer one can.
                    QMessageBox inner(QMessageBox::Warning, u"Error"_qs, u"Not found"_qs, QMessageBox::Ok, outer);
                    inner.exec(); // nobody answers it
                },
                1000))
            return;
        QFAIL("not reached");
    }

    void execNeverCloses()
    {
        QDialog dialog;
        if (!ExecModal(dialog, "the wait window", 1000))
            return;
        QFAIL("not reached");
    }

    // The one case that passes: a window opened from inside another one.
    void nestedDriven()
    {
        QDialog dialog;
        int answer = 0;
        if (!DriveModal<QDialog>(
                "the test box", [&] { dialog.exec(); },
                [&](QDialog *outer) {
                    // Failure here leaves just the outer action, before accept(), so the outer
                    // dialog is then still open.
                    if (!DriveModal<QMessageBox>(
                            "the inner box",
                            [&] {
                                QMessageBox box(QMessageBox::Question, u"Sure?"_qs, u"Sure?"_qs,
                                                QMessageBox::Yes | QMessageBox::No, outer);
                                answer = box.exec();
                            },
                            [](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); }))
                        return;
                    outer->accept();
                }))
            return;
        // Yes travels out of the innermost lambda by reference; Accepted shows that the outer
        // action ran to its end.
        QCOMPARE(answer, int(QMessageBox::Yes));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
};

QTEST_MAIN(ModalCases)
#include "helper_modalcases.moc"
