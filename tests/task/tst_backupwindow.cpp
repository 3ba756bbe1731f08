// The backup properties window: its rows, opening items through the desktop handler, its place.
#include "model/CommaText.h"
#include "model/Conversions.h"
#include "model/FTPAddress.h"
#include "model/History.h"
#include "model/KesCommonW.h"
#include "support/FormFixture.h"
#include "support/ModalDriver.h"
#include "task/interface_Backup.h"
#include "ui/ListViewW.h"

#include <QAbstractItemView>
#include <QAction>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

namespace {

// Every text is its number with a letter in front: "i175" is interface text 175, "m107" message 107.
TFormFixture *MakeFixture()
{
    // Texts are keyed by their number written as a string, so a test can tell from a shown text
    // which entry the window looked up.
    QMap<QString, QString> ui, messages;
    for (int n : {147, 148, 149, 151, 152, 153, 171, 172, 174, 175, 176})
        ui.insert(QString::number(n), u"i"_qs + QString::number(n));
    for (int n = 598; n <= 609; ++n)
        ui.insert(QString::number(n), u"i"_qs + QString::number(n));
    for (int n = 91; n <= 119; ++n)
        messages.insert(QString::number(n), u"m"_qs + QString::number(n));
    messages.insert(u"S_YES"_qs, u"yes"_qs);
    messages.insert(u"S_NO"_qs, u"no"_qs);
    // The caller owns the fixture; init hands it to a unique_ptr.
    return new TFormFixture(ui, messages);
}

// The label and value texts and images of the window's rows.
struct TRows
{
    // The lists run in parallel: index r is the same row in each, so a value is found through the
    // index of its label.
    QStringList Labels, Values;
    QList<int> Images;
};

TRows RowsOf(Tform_Backup &form)
{
    TRows rows;
    for (int r = 0; r < form.lv_Backup->RowCount(); ++r) {
        rows.Labels << form.lv_Backup->Text(r, 0);
        rows.Values << form.lv_Backup->Text(r, 1);
        rows.Images << form.lv_Backup->RowImage(r);
    }
    return rows;
}

} // namespace

// Checks the window against a fresh fixture for every data row, since QtTest calls init and
// cleanup around each one. Settings changed by one case therefore do not reach the next.
class TestBackupWindow : public QObject
{
    Q_OBJECT
private slots:
    void init() { m_fixture.reset(MakeFixture()); }
    void cleanup() { m_fixture.reset(); }
    void rows_data();
    void rows();
    void opensFilesAndFolders_data();
    void opensFilesAndFolders();
    void keepsItsPlace();

private:
    std::unique_ptr<TFormFixture> m_fixture;
};

void TestBackupWindow::rows_data()
{
    // The first four columns go into the record; the other three are what the window must show for
    // it.
    QTest::addColumn<int>("compression");
    QTest::addColumn<int>("encryption");
    QTest::addColumn<int>("schedule");
    QTest::addColumn<bool>("ftp");
    QTest::addColumn<bool>("splitRow");
    QTest::addColumn<QString>("encryptionText");
    QTest::addColumn<QString>("scheduleText");
    // The record always has Split set to 2, so a missing split row comes from the compression of
    // 0.
    QTest::newRow("no compression: no split row") << 0 << 0 << 0 << false << false << u"i171"_qs << u"m101"_qs;
    QTest::newRow("zip with AES") << 1 << 2 << 2 << false << true << u"i175"_qs << u"m102"_qs;
    QTest::newRow("Blowfish, schedule 1") << 2 << 3 << 1 << false << true << u"i174"_qs << u"m107"_qs;
    // Schedule 9 must show the same text as schedule 1, and encryption 9 without compression the
    // same text as encryption 0.
    QTest::newRow("schedule out of range, FTP") << 0 << 9 << 9 << true << false << u"i171"_qs << u"m107"_qs;
}

void TestBackupWindow::rows()
{
    QFETCH(int, compression);
    QFETCH(int, encryption);
    QFETCH(int, schedule);
    QFETCH(bool, ftp);
    QFETCH(bool, splitRow);
    TBackup record(u"{00000000-1111-2222-3333-444444444444}"_qs);
    record.TaskID = u"{task}"_qs;
    record.EngineText = u"engine says"_qs;
    // A folder (1) comes before a file (0), which gives the images 1 and 0 expected below.
    record.Sources = ToCommaText({MakeLocationItem(1, u"/data/docs"_qs), MakeLocationItem(0, u"/data/a.txt"_qs)});
    record.Compression = compression;
    record.Encryption = encryption;
    record.ScheduleType = schedule;
    record.Split = 2;
    record.Parked = true;
    record.BackupTime = DateTimeToDouble(QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
    record.NextDueTime = DateTimeToDouble(QDateTime(QDate(2026, 3, 2), QTime(10, 30)));
    QList<int> fileImages;
    if (ftp) {
        TFTPAddress server;
        server.Host = u"ftp.example.com"_qs;
        record.Destination = MakeLocationItem(2, server.EncodeAddress());
        // Each entry is a list of the files of one part.
        record.Files = ToCommaText({ToCommaText({MakeLocationItem(0, u"/r/a.zip"_qs), MakeLocationItem(0, u"/r/b.zip"_qs)}),
                                    ToCommaText({MakeLocationItem(0, u"/r/c.zip"_qs)})});
        // The two entries hold two files and one file, so the window must flatten them into three
        // rows, each with the image of a remote item.
        fileImages = {2, 2, 2};
    } else {
        record.Destination = MakeLocationItem(1, u"/backups"_qs);
        // Here each entry is a single item instead of a nested list, so both forms of Files are
        // covered.
        record.Files = ToCommaText({MakeLocationItem(0, u"/backups/full.zip"_qs), MakeLocationItem(1, u"/backups/set"_qs)});
        fileImages = {0, 1};
    }

    Tform_Backup form(record);
    form.show();
    const TRows rows = RowsOf(form);
    QCOMPARE(form.windowTitle(), u"i598"_qs);
    // The rows before the sources have a fixed order: backup ID, task ID, engine text.
    QCOMPARE(rows.Values.mid(0, 3), (QStringList{record.BackupID, u"{task}"_qs, u"engine says"_qs}));
    // Each source has a row of its own, and both rows carry the same label.
    QCOMPARE(rows.Labels.mid(3, 2), (QStringList{u"i602"_qs, u"i602"_qs}));
    QCOMPARE(rows.Images.mid(3, 2), (QList<int>{1, 0}));
    QCOMPARE(rows.Labels.contains(u"m116"_qs), splitRow);
    if (splitRow)
        QCOMPARE(rows.Values.at(rows.Labels.indexOf(u"m116"_qs)), u"i153"_qs);
    // QTEST compares with the named data column itself, so the two text columns need no QFETCH.
    QTEST(rows.Values.at(rows.Labels.indexOf(u"m119"_qs)), "encryptionText");
    QTEST(rows.Values.at(rows.Labels.indexOf(u"m100"_qs)), "scheduleText");
    QCOMPARE(rows.Values.at(rows.Labels.indexOf(u"i604"_qs)), u"yes"_qs);
    // Midnight shows the date alone.
    QCOMPARE(rows.Values.at(rows.Labels.indexOf(u"i605"_qs)), QLocale().toString(QDate(2026, 3, 1), QLocale::ShortFormat));
    // 10:30 is not midnight, so the time must follow the date. A date such as 02/03/2026 has 10
    // characters, so a longer text is expected.
    QVERIFY(rows.Values.at(rows.Labels.indexOf(u"i606"_qs)).size() > 10);
    // Collecting the images in row order checks the number, the order and the kind of the file
    // rows at once.
    QList<int> files;
    for (int r = 0; r < rows.Labels.size(); ++r)
        if (rows.Labels.at(r) == u"i607"_qs)
            files << rows.Images.at(r);
    QCOMPARE(files, fileImages);

    // Only file and folder rows open.
    const int lastFile = int(rows.Labels.size()) - 1;
    // The files come last. Locally this row is the folder /backups/set, which can be opened; with
    // FTP it is /r/c.zip on the server, which cannot.
    form.lv_Backup->SelectRow(lastFile);
    QCOMPARE(form.CanOpenSelected(), !ftp);
    // Cleared first so that row 0, the backup ID, is the only selected row.
    form.lv_Backup->ClearSelection();
    form.lv_Backup->SelectRow(0);
    QVERIFY(!form.CanOpenSelected());
}

// ":" and "\\" are ordinary characters of Linux names: only "/" separates folders.
void TestBackupWindow::opensFilesAndFolders_data()
{
    QTest::addColumn<QString>("folderName");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("plain names") << u"backups"_qs << u"full.zip"_qs;
    QTest::newRow("colon in the file name") << u"backups"_qs << u"2026-12-15 10:30.zip"_qs;
    // In C++ escapes these are the names day 1:2\b and c:\d.zip; taking the backslash or the colon
    // for a separator would cut them short.
    QTest::newRow("colon and backslash in both") << u"day 1:2\\b"_qs << u"c:\\d.zip"_qs;
    QTest::newRow("backslash in the file name") << u"backups"_qs << u"a\\b.zip"_qs;
}

// Checks each opening twice: by the signal the window emits and by the arguments the handler
// really received.
void TestBackupWindow::opensFilesAndFolders()
{
    QFETCH(QString, folderName);
    QFETCH(QString, fileName);
    // A stand-in handler first on PATH records what it was asked to open.
    const QString bin = m_fixture->Path(u"bin"_qs);
    QVERIFY(QDir().mkpath(bin));
    QFile script(bin + u"/xdg-open"_qs);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The script appends its first argument as a line to the file "opened" beside itself, which is
    // read back at the end.
    script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/opened\"\nexit 0\n");
    script.close();
    // Without the execute permission the search along PATH would pass over the script.
    script.setPermissions(script.permissions() | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", bin.toUtf8() + ':' + oldPath);
    // A failed check returns from the function early, so the guard puts PATH back on every way
    // out.
    auto restore = qScopeGuard([&] { qputenv("PATH", oldPath); });

    const QString folder = m_fixture->Path(folderName);
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + u"/"_qs + fileName;
    // Opening for writing creates the empty file; the temporary QFile closes it at the end of the
    // statement.
    QVERIFY(QFile(file).open(QIODevice::WriteOnly));
    TBackup record;
    record.Destination = MakeLocationItem(1, folder);
    record.Files = ToCommaText({MakeLocationItem(0, file)});
    Tform_Backup form(record);
    form.show();
    QSignalSpy opened(&form, &Tform_Backup::Opened);
    // The only file is in the last row. Selection and current row are set separately, so both are
    // moved there.
    form.lv_Backup->SelectRow(form.lv_Backup->RowCount() - 1);
    form.lv_Backup->SetCurrentRow(form.lv_Backup->RowCount() - 1);
    // Enter in the list opens the item itself; the menu entry opens its folder.
    QTest::keyClick(form.lv_Backup->ActiveView(), Qt::Key_Return);
    // The result arrives through the event loop, so the test waits for it. Waiting before the menu
    // entry is triggered also keeps the two lines of the log in order.
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 15000);
    QCOMPARE(opened.at(0).at(0).toString(), file);
    QVERIFY(opened.at(0).at(1).toInt() > 32);
    form.m_Open_Directory->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 2, 15000);
    // The folder is passed with a trailing slash: everything up to and including the last "/" of
    // the file's path.
    QCOMPARE(opened.at(1).at(0).toString(), folder + u"/"_qs);
    QFile log(bin + u"/opened"_qs);
    QVERIFY(log.open(QIODevice::ReadOnly));
    // Skipping empty parts drops the one after the final newline, leaving one entry per call of
    // the handler.
    QCOMPARE(QString::fromLocal8Bit(log.readAll()).split(u'\n', Qt::SkipEmptyParts),
             (QStringList{file, folder + u"/"_qs}));
}

void TestBackupWindow::keepsItsPlace()
{
    // The same object the fixture installed for the windows, so the form reads its place from here
    // and writes it back here.
    TUISettings &ui = *m_fixture->UISettings;
    ui.BackupWindowLeft = 40;
    ui.BackupWindowTop = 50;
    ui.BackupWindowWidth = 500;
    ui.BackupWindowHeight = 320;
    ui.BackupWindowColumn0 = 120;
    ui.BackupWindowColumn1 = 260;
    TBackup record;
    {
        // The inner scope destroys the form before the settings are compared.
        Tform_Backup form(record);
        // A failed QCOMPARE leaves only the lambda, so the false result is what ends the test
        // function.
        if (!DriveModal<Tform_Backup>("the backup window", [&] { form.exec(); }, [&](Tform_Backup *shown) {
                QCOMPARE(shown->width(), 500);
                QCOMPARE(shown->height(), 320);
                QCOMPARE(shown->lv_Backup->ColumnWidth(0), 120);
                // Changed only after the stored sizes were checked, and to different values (260
                // to 300, 500 to 600, 320 to 330), so the comparisons below can pass only if the
                // window saved them.
                shown->lv_Backup->SetColumnWidth(1, 300);
                shown->resize(600, 330);
                // Ends the loop of form.exec(); otherwise the window would stay open until the
                // deadline fails the test.
                shown->close();
            }))
            return;
    }
    QCOMPARE(ui.BackupWindowWidth, 600);
    QCOMPARE(ui.BackupWindowHeight, 330);
    QCOMPARE(ui.BackupWindowColumn1, 300);
}

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// after it.
QTEST_MAIN(TestBackupWindow)
#include "tst_backupwindow.moc"
