/*
 * Checks the message boxes, the folder picker and the file dialog in two ways. Where a real
 * blocking window is needed, DriveModal takes one lambda that opens it and another that works on
 * it, and the findings come out through captured variables, to be compared once the window is
 * gone. Elsewhere a TScriptedPrompts object answers in place of windows and keeps a record of what
 * was asked. Tests that touch the disk do so in a QTemporaryDir, which removes its folder when the
 * test ends.
 */
#include "ui/KesDialogsW.h"
#include "support/ModalDriver.h"
#include "support/ScriptedPrompts.h"

#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

// When DriveModal returns false the tests just return, since the captured variables may then never
// have been filled.
class TestKesDialogs : public QObject
{
    Q_OBJECT
private slots:
    void questionBox_data();
    void questionBox();
    void infoBox();
    void boxesAsWideAsTheirTitle_data();
    void boxesAsWideAsTheirTitle();
    void overrideAnswersWithoutDialogs();
    void selectDirMissingStartFolder();
    void selectDirValidation();
    void selectDirWithoutValidation();
    void selectDirRoot();
    void selectDirModal();
    void fileDialog();
    void fileDialogAllFiles();
};

void TestKesDialogs::questionBox_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("key");    // 0: click the button named by `button`
    QTest::addColumn<int>("button"); // QMessageBox::StandardButton
    QTest::addColumn<int>("result");
    // The last column holds the KesBox id that the function returns, while the column before it
    // names the Qt button to click.
    QTest::newRow("yes") << int(KesBox::YesNo) << 0 << int(QMessageBox::Yes) << KesBox::IdYes;
    QTest::newRow("no") << int(KesBox::YesNo) << 0 << int(QMessageBox::No) << KesBox::IdNo;
    QTest::newRow("enter takes the first") << int(KesBox::YesNo) << int(Qt::Key_Return) << 0 << KesBox::IdYes;
    // DefaultButton2 moves the default from Yes to No, so the same Return key now gives the other
    // answer.
    QTest::newRow("enter, second default") << int(KesBox::YesNo | KesBox::DefaultButton2) << int(Qt::Key_Return) << 0
                                           << KesBox::IdNo;
    QTest::newRow("escape is no") << int(KesBox::YesNo) << int(Qt::Key_Escape) << 0 << KesBox::IdNo;
    QTest::newRow("cancel of three") << int(KesBox::YesNoCancel) << 0 << int(QMessageBox::Cancel) << KesBox::IdCancel;
}

void TestKesDialogs::questionBox()
{
    QFETCH(int, style);
    QFETCH(int, key);
    QFETCH(int, button);
    QFETCH(int, result);
    QString seenCaption, seenText;
    // No QMessageBox icon has the value -1. NoIcon is 0, so starting from 0 would pass even if the
    // box were never looked at.
    int seenIcon = -1;
    int answer = 0;
    if (!DriveModal<QMessageBox>(
            "the question box",
            [&] { answer = QuestionBoxW(nullptr, u"Delete it?"_qs, u"Vaultwyn 5.3 Server"_qs, style); },
            [&](QMessageBox *box) {
                // The values are copied out here and compared later: a failing QCOMPARE in this
                // lambda would return from it before the click that closes the box.
                seenCaption = box->windowTitle();
                seenText = box->text();
                seenIcon = box->icon();
                if (key)
                    QTest::keyClick(box, Qt::Key(key));
                else
                    box->button(QMessageBox::StandardButton(button))->click();
            }))
        return;
    QCOMPARE(answer, result);
    QCOMPARE(seenCaption, u"Vaultwyn 5.3 Server"_qs);
    QCOMPARE(seenText, u"Delete it?"_qs);
    QCOMPARE(seenIcon, int(QMessageBox::NoIcon));
}

void TestKesDialogs::infoBox()
{
    int icon = -1;
    int buttons = 0;
    if (!DriveModal<QMessageBox>(
            "the information box", [] { InfoBoxW(nullptr, u"Done"_qs, u"Vaultwyn 5.3 Server"_qs); },
            [&](QMessageBox *box) {
                icon = box->icon();
                // The whole button set is taken, so the comparison with Ok also fails if the box
                // offers a second button.
                buttons = int(box->standardButtons());
                box->button(QMessageBox::Ok)->click();
            }))
        return;
    QCOMPARE(icon, int(QMessageBox::Information));
    QCOMPARE(buttons, int(QMessageBox::Ok));
}

void TestKesDialogs::boxesAsWideAsTheirTitle_data()
{
    QTest::addColumn<bool>("question");
    QTest::newRow("information") << false;
    QTest::newRow("question") << true;
}

// A short text under a long title: the box leaves room for the whole title in a title bar's
// bold font, beside the frame's icon and buttons.
void TestKesDialogs::boxesAsWideAsTheirTitle()
{
    QFETCH(bool, question);
    const QString caption = u"Vaultwyn 5.3 Server: the backup of Photos has finished"_qs;
    int width = 0, needed = 0;
    if (!DriveModal<QMessageBox>(
            "the message box",
            [&] {
                if (question)
                    QuestionBoxW(nullptr, u"Go on?"_qs, caption);
                else
                    InfoBoxW(nullptr, u"Done"_qs, caption);
            },
            [&](QMessageBox *box) {
                // Measured in bold because the title bar draws the caption, not the box, and a
                // bold font needs more room than the box's own.
                QFont bold = box->font();
                bold.setBold(true);
                needed = QFontMetrics(bold).horizontalAdvance(caption) + 100;
                width = box->width();
                // The width has been read by now, so the box can go. If reject() leaves it
                // visible, a click on one of its own buttons ends it instead.
                box->reject();
                if (box->isVisible())
                    box->button(question ? QMessageBox::No : QMessageBox::Ok)->click();
            }))
        return;
    QVERIFY2(width >= needed, qPrintable(u"%1 px wide, the title needs %2"_qs.arg(width).arg(needed)));
}

void TestKesDialogs::overrideAnswersWithoutDialogs()
{
    TScriptedPrompts prompts;
    // One answer for two questions: the first question uses it up, and the second finds the queue
    // empty.
    prompts.QueueQuestion(KesBox::IdYes);
    InfoBoxW(nullptr, u"one"_qs, u"c"_qs);
    QCOMPARE(QuestionBoxW(nullptr, u"two"_qs, u"c"_qs), KesBox::IdYes);
    QCOMPARE(QuestionBoxW(nullptr, u"three"_qs, u"c"_qs), KesBox::IdNo); // nothing queued: the cautious answer
    // Information and questions share one record, 1 + 2 = 3 entries; asking by kind then picks out
    // either sort, in the order they came.
    QCOMPARE(prompts.Records().size(), 3);
    QCOMPARE(prompts.Records(TScriptedPrompts::QuestionPrompt).last().Text, u"three"_qs);
    QCOMPARE(prompts.Records(TScriptedPrompts::InfoPrompt).first().Text, u"one"_qs);
}

void TestKesDialogs::selectDirMissingStartFolder()
{
    QTemporaryDir tmp;
    TScriptedPrompts prompts;
    // The variable is both input and output: it names the folder to start in and receives the
    // choice. Its parent exists, but the folder itself does not.
    QString folder = tmp.filePath(u"missing"_qs);
    QVERIFY(!SelectDirW(u"Pick"_qs, QString(), folder));
    QCOMPARE(prompts.Records().first().Value, QString()); // opened at the default place
    // A start folder that does not exist is emptied rather than handed back, even though nothing
    // was chosen.
    QCOMPARE(folder, QString());

    folder = tmp.path();
    // Queues a cancelled picker, this time with a start folder that exists.
    prompts.QueueFolder(false);
    QVERIFY(!SelectDirW(u"Pick"_qs, QString(), folder));
    QCOMPARE(folder, tmp.path()); // cancelled: unchanged
}

void TestKesDialogs::selectDirValidation()
{
    QTemporaryDir tmp;
    QVERIFY(QDir(tmp.path()).mkdir(u"sub"_qs));
    TScriptedPrompts prompts; // answers the error box
    // Built directly rather than through SelectDirW, because the test has to type into the dialog
    // and accept it more than once.
    TKesSelectDirDialog dialog(u"Pick"_qs, QString(), tmp.path(), nullptr,
                               SelectDirOption::Default | SelectDirOption::EditBox | SelectDirOption::Validate);
    // open() shows the dialog and returns at once, where exec() would block the steps below.
    dialog.open();
    // This is the object name Qt gives the name box of its own file dialog; a native system dialog
    // has no such child.
    auto *edit = dialog.findChild<QLineEdit *>(u"fileNameEdit"_qs);
    QVERIFY(edit);
    // Asks whether the box is shown as part of the dialog, which is what the EditBox option is
    // for.
    QVERIFY(edit->isVisibleTo(&dialog));

    edit->setText(u"nowhere"_qs);
    dialog.accept();
    QVERIFY(dialog.isVisible()); // kept open
    QCOMPARE(prompts.Records().size(), 1);
    QCOMPARE(prompts.Records().first().Text, u"\"nowhere\" is an invalid path"_qs);
    QCOMPARE(prompts.Records().first().Caption, u"Error"_qs);

    // The same dialog goes on after the refusal. The name is relative and resolves against the
    // folder on view, giving the full path checked below.
    edit->setText(u"sub"_qs);
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.ChosenFolder(), QDir::cleanPath(tmp.filePath(u"sub"_qs)));
}

void TestKesDialogs::selectDirWithoutValidation()
{
    QTemporaryDir tmp;
    TScriptedPrompts prompts;
    TKesSelectDirDialog dialog(u"Pick"_qs, QString(), tmp.path(), nullptr,
                               SelectDirOption::Default | SelectDirOption::EditBox);
    dialog.open();
    dialog.findChild<QLineEdit *>(u"fileNameEdit"_qs)->setText(u"nowhere"_qs);
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Without Validate a name that does not exist is no obstacle: the dialog closes with the
    // folder it was showing and raises no message.
    QCOMPARE(dialog.ChosenFolder(), QDir::cleanPath(tmp.path())); // the folder on view
    QVERIFY(prompts.Records().isEmpty());
}

void TestKesDialogs::selectDirRoot()
{
    QTemporaryDir tmp;
    // The temporary folder is the parent of the root, so it serves as a place outside the root
    // both at the start and when browsing.
    QVERIFY(QDir(tmp.path()).mkpath(u"root/inner"_qs));
    const QString root = QDir::cleanPath(tmp.filePath(u"root"_qs));
    // A starting folder outside the root opens the root.
    TKesSelectDirDialog dialog(u"Pick"_qs, root, tmp.path(), nullptr, SelectDirOption::Default);
    // Checked before open(), so the constructor itself must already have moved to the root.
    QCOMPARE(QDir::cleanPath(dialog.directory().absolutePath()), root);
    // Browsing above the root comes back to it.
    dialog.open();
    // Raises the signal by hand instead of navigating. The check follows at once, so the way back
    // to the root must not wait for the event loop.
    emit dialog.directoryEntered(tmp.path());
    QCOMPARE(QDir::cleanPath(dialog.directory().absolutePath()), root);
}

void TestKesDialogs::selectDirModal()
{
    QTemporaryDir tmp;
    QVERIFY(QDir(tmp.path()).mkdir(u"sub"_qs));
    const QString sub = QDir::cleanPath(tmp.filePath(u"sub"_qs));

    QString folder = tmp.path();
    // Starts as true so that cancelling has to write false; an untouched variable would fail the
    // check.
    bool chosen = true;
    if (!DriveModal<TKesSelectDirDialog>(
            "the folder picker", [&] { chosen = SelectDirW(u"Pick"_qs, QString(), folder); },
            [](TKesSelectDirDialog *dialog) { dialog->reject(); }))
        return;
    QVERIFY(!chosen);
    QCOMPARE(folder, tmp.path());

    // Starts in the subfolder, so that accepting without a selection has a definite folder to
    // return.
    folder = sub;
    QString title;
    if (!DriveModal<TKesSelectDirDialog>(
            "the folder picker", [&] { chosen = SelectDirW(u"Pick a folder"_qs, QString(), folder); },
            [&](TKesSelectDirDialog *dialog) {
                title = dialog->windowTitle();
                dialog->accept();
            }))
        return;
    QVERIFY(chosen);
    QCOMPARE(title, u"Pick a folder"_qs);
    QCOMPARE(folder, sub); // confirmed at once: the starting folder
}

void TestKesDialogs::fileDialog()
{
    QTemporaryDir tmp;
    // The temporary QFile closes at the end of the statement and leaves an empty file behind.
    QFile(tmp.filePath(u"Main List.lst"_qs)).open(QIODevice::WriteOnly);
    QFile(tmp.filePath(u".hidden.lst"_qs)).open(QIODevice::WriteOnly);

    TFileDialogW request;
    request.Title = u"Open a list"_qs;
    // Descriptions and patterns alternate, separated by bars, so these four pieces make two
    // filters.
    request.Filter = u"Task lists (*.lst)|*.lst|All files (*.*)|*.*"_qs;
    // Counted from 1: 2 selects "All files", and after the first filter is picked in the dialog
    // the request comes back holding 1.
    request.FilterIndex = 2;
    request.InitialDir = tmp.path();
    request.ShowHidden = true;
    QStringList filters;
    QString selectedFilter;
    bool hidden = false;
    QStringList files;
    bool chosen = false;
    if (!DriveModal<QFileDialog>(
            "the file dialog", [&] { chosen = FileDialogW(nullptr, request, files); },
            [&](QFileDialog *dialog) {
                filters = dialog->nameFilters();
                selectedFilter = dialog->selectedNameFilter();
                hidden = dialog->filter() & QDir::Hidden;
                // Switches to the first filter, so that the index written back differs from the 2
                // that went in.
                dialog->selectNameFilter(filters.value(0));
                // Typed as a user would: the name box has the focus, so selectFile() would leave it alone.
                auto *name = dialog->findChild<QLineEdit *>(u"fileNameEdit"_qs);
                QVERIFY(name);
                QVERIFY(name->hasFocus());
                name->setText(tmp.filePath(u"Main List.lst"_qs));
                // QFileDialog makes accept() protected, so it is called by name, as the slot that
                // QDialog declares.
                QMetaObject::invokeMethod(dialog, "accept");
            }))
        return;
    QVERIFY(chosen);
    // The pattern *.* becomes *, in the visible text as well; with *.* Qt would leave out names
    // without a dot.
    QCOMPARE(filters, (QStringList{u"Task lists (*.lst)"_qs, u"All files (*)"_qs}));
    QCOMPARE(selectedFilter, u"All files (*)"_qs);
    QVERIFY(hidden);
    QCOMPARE(files, QStringList{tmp.filePath(u"Main List.lst"_qs)});
    QCOMPARE(request.FilterIndex, 1);

    // Emptied so that files left from the first run cannot be mistaken for a result of the
    // cancelled one.
    files.clear();
    if (!DriveModal<QFileDialog>(
            "the file dialog", [&] { chosen = FileDialogW(nullptr, request, files); },
            [](QFileDialog *dialog) { dialog->reject(); }))
        return;
    QVERIFY(!chosen);
    QVERIFY(files.isEmpty());
}

// "All files (*.*)" lists names without a dot too.
void TestKesDialogs::fileDialogAllFiles()
{
    QTemporaryDir tmp;
    // Already in the order that sort() gives: it compares by character code, so the capital R
    // comes before the small a.
    const QStringList names{u"README"_qs, u"a.txt"_qs, u"run-backup"_qs};
    for (const QString &name : names)
        QVERIFY(QFile(tmp.filePath(name)).open(QIODevice::WriteOnly));

    TFileDialogW request;
    request.Filter = u"All files (*.*)|*.*"_qs;
    request.InitialDir = tmp.path();
    QStringList files;
    QStringList listed;
    if (!DriveModal<QFileDialog>(
            "the file dialog", [&] { FileDialogW(nullptr, request, files); },
            [&](QFileDialog *dialog) {
                // The object name of the list in Qt's own file dialog, found in the same way as
                // the name box.
                auto *view = dialog->findChild<QListView *>(u"listView"_qs);
                QVERIFY(view);
                // Refills the outer list on each call, so after the wait it holds the last state
                // seen.
                const auto shown = [&] {
                    listed.clear();
                    // The model covers the file system, so rows are counted below the view's root,
                    // which is the folder on view.
                    const QModelIndex root = view->rootIndex();
                    for (int r = 0; r < view->model()->rowCount(root); ++r)
                        listed << view->model()->index(r, 0, root).data().toString();
                    listed.sort();
                    return listed;
                };
                // The folder is read in the background: wait for its three files.
                (void)QTest::qWaitFor([&] { return shown().size() >= names.size(); }, 5000);
                // Reached after a timeout too: the dialog must close either way, and an incomplete
                // list then fails the comparison at the end, which shows the names that were
                // found.
                dialog->reject();
            }))
        return;
    QCOMPARE(listed, names);
}

QTEST_MAIN(TestKesDialogs)
#include "tst_kesdialogs.moc"
