/*
 * Runs a helper program in a child process, one of its test slots at a time, and checks the exit
 * code and the printed output. The failures wanted here would otherwise count as failures of this
 * test itself. Each data row pairs a helper slot with the message it must print.
 */
#include <QProcess>
#include <QtTest>

// The modal driver of the tests: a case that goes wrong fails with the expected window's name,
// at the caller's line, and closes its windows instead of hanging.
class TestModalDriver : public QObject
{
    Q_OBJECT
private slots:
    void failures_data();
    void failures();
    void nestedWindowsPass();

private:
    static bool Run(const QString &slot, QString &output, int &exitCode);
};

// Returns false if the helper doesn't finish in time, leaving exitCode untouched; output is filled
// either way. It reports through its result because QVERIFY2 returns without a value, so it can't
// be used in a bool function.
bool TestModalDriver::Run(const QString &slot, QString &output, int &exitCode)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(VW_TEST_HELPER_DIR "/helper_modalcases"), {slot});
    if (!p.waitForFinished(20000)) { // each case ends within its 1 s deadline
        p.kill();
        p.waitForFinished(5000);
        output = QString::fromUtf8(p.readAll());
        return false;
    }
    output = QString::fromUtf8(p.readAll());
    // exitCode() means nothing after a crash, so -1 stands for one and matches neither the 1 nor
    // the 0 the callers expect.
    exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return true;
}

void TestModalDriver::failures_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QString>("message");
    QTest::newRow("never opens") << u"neverOpens"_qs << u"the test box was expected, but no modal window opened"_qs;
    QTest::newRow("check fails in the action")
        << u"checkFailsInAction"_qs << u"a check failed while acting on the test box (QDialog \"Pick\"); closed it"_qs;
    QTest::newRow("left open") << u"staysOpen"_qs << u"the test box (QDialog \"\") was still open after 1 s; closed it"_qs;
    QTest::newRow("another window") << u"wrongWindow"_qs
                                    << u"the question box was expected, but QDialog \"Other\" opened; closed it"_qs;
    // Same message as for "left open": the failure names the outer test box, not the window opened
    // from it.
    QTest::newRow("window opened from it left open")
        << u"nestedWindowLeftOpen"_qs << u"the test box (QDialog \"\") was still open after 1 s; closed it"_qs;
    QTest::newRow("self-closing window that does not") << u"execNeverCloses"_qs
                                                       << u"the wait window (QDialog \"\") was still open after 1 s"_qs;
}

void TestModalDriver::failures()
{
    QFETCH(QString, slot);
    QFETCH(QString, message);
    QString output;
    int exitCode = 0;
    QVERIFY2(Run(slot, output, exitCode), qPrintable(u"the case hung:\n"_qs + output));
    // A Qt Test program exits with its number of failed tests, so a second failure would give 2.
    QVERIFY2(exitCode == 1, qPrintable(output)); // one failure: the driver's, nothing after it
    QVERIFY2(output.contains(message), qPrintable(output));
    QVERIFY2(output.contains(u"helper_modalcases.cpp"_qs), qPrintable(output)); // at the caller's line
    QVERIFY2(!output.contains(u"not reached"_qs), qPrintable(output));
}

void TestModalDriver::nestedWindowsPass()
{
    QString output;
    // Starts at a value that can't pass for success.
    int exitCode = -1;
    QVERIFY2(Run(u"nestedDriven"_qs, output, exitCode), qPrintable(output));
    QVERIFY2(exitCode == 0, qPrintable(output));
}

QTEST_MAIN(TestModalDriver)
#include "tst_modaldriver.moc"
