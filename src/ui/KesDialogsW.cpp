/*
 * Shows the program's modal message boxes, folder picker and file chooser with Qt's own widgets.
 * Each entry function hands the whole request to the installed TPromptService, if there is one,
 * and otherwise builds a dialog, runs it and turns the result back into the caller's terms. Style
 * numbers are translated to Qt buttons and icons on the way in, and the pressed button to an Id
 * number on the way out. Output arguments are filled with the user's choice only after a confirmed
 * dialog. The folder picker checks a path against its root when it is entered, when it is typed
 * and again when it is returned.
 */
#include "ui/KesDialogsW.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QToolButton>

namespace {

// A borrowed pointer: nothing here deletes it, so whoever installs a service keeps it alive until
// it is taken out again.
TPromptService *g_Override = nullptr;

// "Name (*.a)|*.a|All (*.*)|*.*" -> {"Name (*.a)", "All (*)"}: the dialog filters by the patterns
// in the parentheses at the end of each name, so they are written there. "*.*" means every file,
// as it does for the users of these filters; here it would match only names with a dot.
QStringList NameFilters(const QString &filter)
{
    // Names and patterns alternate. An empty filter splits into one empty part, which is no pair,
    // so the result is empty; a last name without a pattern is dropped in the same way.
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList result;
    static const QRegularExpression separators(u"[; ]"_qs);
    static const QRegularExpression trailingGroup(u"\\s*\\(([^()]*)\\)$"_qs);
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QStringList given = parts[i + 1].split(separators, Qt::SkipEmptyParts);
        QString name = parts[i].trimmed();
        // The patterns the name shows are replaced by the ones the dialog uses.
        const QRegularExpressionMatch shown = trailingGroup.match(name);
        // Only a group that repeats the pattern part is cut off: "Text (*.a; *.b)|*.a;*.b" becomes
        // "Text (*.a *.b)", while "Log (old)|*.log" keeps its words and becomes "Log (old)
        // (*.log)". The comparison uses the patterns as given, so it has to come before "*.*" is
        // rewritten.
        if (shown.hasMatch() && shown.captured(1).split(separators, Qt::SkipEmptyParts) == given)
            name.truncate(shown.capturedStart());
        QStringList patterns = given;
        for (QString &p : patterns)
            if (p == u"*.*")
                p = u"*"_qs;
        result << name + u" ("_qs + patterns.join(QLatin1Char(' ')) + u")"_qs;
    }
    return result;
}

QMessageBox::StandardButtons ButtonsOfStyle(int style)
{
    // The lowest four bits are one number, not flags. Style 0x124 gives 4, which is YesNo; the
    // 0x20 and 0x100 belong to the icon and the default button.
    switch (style & 0x0F) {
    case KesBox::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case KesBox::AbortRetryIgnore: return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    case KesBox::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case KesBox::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case KesBox::RetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
    default: return QMessageBox::Ok;
    }
}

int IdOfButton(int button)
{
    switch (button) {
    case QMessageBox::Ok: return KesBox::IdOk;
    case QMessageBox::Cancel: return KesBox::IdCancel;
    case QMessageBox::Abort: return KesBox::IdAbort;
    case QMessageBox::Retry: return KesBox::IdRetry;
    case QMessageBox::Ignore: return KesBox::IdIgnore;
    case QMessageBox::Yes: return KesBox::IdYes;
    case QMessageBox::No: return KesBox::IdNo;
    // A result that is none of the buttons above counts as a cancel, so callers get one of the Id
    // numbers in every case.
    default: return KesBox::IdCancel;
    }
}

QMessageBox::Icon IconOfStyle(int style)
{
    // The icon is compared as a whole number too: IconWarning (0x30) has the bits of both IconStop
    // and IconQuestion, so testing single bits would mix them up.
    switch (style & 0xF0) {
    case KesBox::IconStop: return QMessageBox::Critical;
    case KesBox::IconQuestion: return QMessageBox::Question;
    case KesBox::IconWarning: return QMessageBox::Warning;
    case KesBox::IconInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// The window manager draws a box's title in a bold font beside its icon and buttons and cuts
// what does not fit; the box only makes room for the title in its own font. It is widened to
// hold the whole title (within the screen).
void FitTitle(QMessageBox &box)
{
    QFont bold = box.font();
    bold.setBold(true);
    // With a bold font 16 pixels high this is 4 * 24 + 32 = 128 pixels on top of the title's own
    // width.
    const int frame = 4 * (QFontMetrics(bold).height() + 8) + 32; // icon, three buttons, margins
    int width = QFontMetrics(bold).horizontalAdvance(box.windowTitle()) + frame;
    if (const QScreen *screen = box.screen())
        width = std::min(width, screen->availableGeometry().width() - 40);
    // A box takes its size from its layout, so the width is forced by a spacer of zero height in a
    // new row across all columns. Without a grid layout the box keeps its usual width.
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      grid->columnCount());
}

} // namespace

TPromptService *TPromptService::Override()
{
    return g_Override;
}

void TPromptService::SetOverride(TPromptService *service)
{
    // Replaces the service without remembering the one before; nullptr brings the real dialogs
    // back.
    g_Override = service;
}

void InfoBoxW(QWidget *owner, const QString &text, const QString &caption)
{
    if (TPromptService *s = TPromptService::Override()) {
        s->InfoBox(owner, text, caption);
        return;
    }
    QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok, owner);
    FitTitle(box);
    box.exec();
}

int QuestionBoxW(QWidget *owner, const QString &text, const QString &caption, int style)
{
    if (TPromptService *s = TPromptService::Override())
        return s->QuestionBox(owner, text, caption, style);

    QMessageBox box(IconOfStyle(style), caption, text, ButtonsOfStyle(style), owner);
    FitTitle(box);
    const QList<QAbstractButton *> buttons = box.buttons();
    // The buttons keep the order of the style (Yes before No); the default is the first one
    // unless the style names the second or third.
    int defaultIndex = (style & KesBox::DefaultButton3) ? 2 : (style & KesBox::DefaultButton2) ? 1 : 0;
    QList<int> order;
    // Qt may arrange the buttons differently on each platform, so the position is counted in this
    // fixed list and not on the box. YesNoCancel gives {Yes, No, Cancel}, and DefaultButton2 then
    // picks No.
    for (int b : {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Yes, QMessageBox::Ok, QMessageBox::No,
                  QMessageBox::Ignore, QMessageBox::Cancel})
        if (box.button(QMessageBox::StandardButton(b)))
            order << b;
    // A style may name a button it does not have, such as the third of YesNo; then index 2 is
    // outside the two entries and the choice is left to Qt.
    if (defaultIndex < order.size())
        box.setDefaultButton(QMessageBox::StandardButton(order[defaultIndex]));
    const int pressed = box.exec();
    return IdOfButton(pressed);
}

bool SelectDirW(const QString &title, const QString &root, QString &folder, QWidget *owner, int options)
{
    // This comes before the override, so a scripted answer sees the same starting folder as the
    // real dialog. The text stays cleared even when the user cancels.
    if (!QFileInfo(folder).isDir())
        folder.clear();
    if (TPromptService *s = TPromptService::Override())
        return s->SelectDir(title, root, folder, owner, options);

    TKesSelectDirDialog dialog(title, root, folder, owner, options);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QString chosen = dialog.ChosenFolder();
    // An accepted dialog can still yield no usable folder, for instance one outside the root; it
    // is reported like a cancel and folder is not overwritten.
    if (chosen.isEmpty())
        return false;
    folder = chosen;
    return true;
}

// The request is both input and output: after a confirmed dialog it holds the filter and the first
// file chosen, ready for the next call. After a cancel the real dialog leaves request and files as
// they were.
bool FileDialogW(QWidget *owner, TFileDialogW &request, QStringList &files)
{
    if (TPromptService *s = TPromptService::Override())
        return s->FileDialog(owner, request, files);

    QFileDialog dialog(owner, request.Title, request.InitialDir);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(request.Mode == TFileDialogW::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (request.Mode == TFileDialogW::Save)
        dialog.setFileMode(QFileDialog::AnyFile);
    else
        dialog.setFileMode(request.AllowMultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontResolveSymlinks, !request.ResolveLinks);
    if (request.ShowHidden)
        dialog.setFilter(dialog.filter() | QDir::Hidden);
    const QStringList filters = NameFilters(request.Filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // FilterIndex counts from 1 and is forced into range: with three filters, 0 selects the
        // first and 9 the third. The check for an empty list is needed because the clamp's upper
        // bound must not fall below 1.
        dialog.selectNameFilter(filters.value(std::clamp(request.FilterIndex, 1, int(filters.size())) - 1));
    }
    dialog.setDefaultSuffix(request.DefaultExt);
    if (!request.FileName.isEmpty())
        dialog.selectFile(request.FileName);

    if (dialog.exec() != QDialog::Accepted)
        return false;
    files = dialog.selectedFiles();
    if (files.isEmpty())
        return false;
    // The filter is found again by its text, so this must be the same list the dialog was given.
    // Without filters the result is -1 and FilterIndex stays unchanged.
    const int index = filters.indexOf(dialog.selectedNameFilter());
    if (index >= 0)
        request.FilterIndex = index + 1;
    request.FileName = files.first();
    return true;
}

// Keeps the root as a clean absolute path, the form InsideRoot compares with; an empty root means
// no limit. The start folder is the given one if it lies inside the root, otherwise the root, or
// the home folder when there is no root.
TKesSelectDirDialog::TKesSelectDirDialog(const QString &title, const QString &root, const QString &folder,
                                         QWidget *owner, int options)
    : QFileDialog(owner, title)
    , m_Root(root.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(root).absoluteFilePath()))
    , m_Options(options)
    , m_Owner(owner)
{
    // This has to come first: the lookups by object name below find only the widgets of Qt's own
    // dialog, and a native one has none.
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::Directory);
    setOption(QFileDialog::ShowDirsOnly, !(options & SelectDirOption::Files));
    // Without the new-folder option the dialog changes nothing on disk.
    setOption(QFileDialog::ReadOnly, !(options & SelectDirOption::NewFolder));
    if (auto *newFolder = findChild<QToolButton *>(u"newFolderButton"_qs))
        newFolder->setVisible(options & SelectDirOption::NewFolder);
    if (!(options & SelectDirOption::EditBox)) {
        // Hiding the edit box also switches off typed paths, since accept and TypedPath ignore a
        // hidden one.
        if (auto *edit = findChild<QLineEdit *>(u"fileNameEdit"_qs))
            edit->setVisible(false);
        if (auto *label = findChild<QLabel *>(u"fileNameLabel"_qs))
            label->setVisible(false);
    }
    if (!(options & SelectDirOption::NewStyle))
        setSizeGripEnabled(false);
    setWindowModality(Qt::ApplicationModal);

    QString start = folder;
    if (!start.isEmpty() && !m_Root.isEmpty() && !InsideRoot(start))
        start.clear();
    if (start.isEmpty())
        start = m_Root.isEmpty() ? QDir::homePath() : m_Root;
    setDirectory(start);

    if (!m_Root.isEmpty()) {
        // The root is the top of what may be browsed.
        connect(this, &QFileDialog::directoryEntered, this, [this](const QString &dir) {
            // Going back cannot repeat itself, because the root counts as inside the root.
            if (!InsideRoot(dir))
                setDirectory(m_Root);
        });
    }
}

// Compares paths as text, after making them absolute and removing "..", so "/data/../etc" is
// tested as "/etc". Links are not resolved.
bool TKesSelectDirDialog::InsideRoot(const QString &path) const
{
    if (m_Root.isEmpty())
        return true;
    const QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The slash keeps a neighbour with the same beginning out: for the root "/data", "/data/x" is
    // inside and "/database" is not. A root such as "/" already ends in one and must not get a
    // second.
    return p == m_Root || p.startsWith(m_Root.endsWith(QLatin1Char('/')) ? m_Root : m_Root + QLatin1Char('/'));
}

// A relative name is taken from the folder on view: "docs" typed in "/data" gives "/data/docs". An
// absolute path stands as typed.
QString TKesSelectDirDialog::TypedPath() const
{
    const auto *edit = findChild<QLineEdit *>(u"fileNameEdit"_qs);
    // isVisibleTo asks whether the box would show together with the dialog, so the answer is right
    // even before the dialog is on screen.
    const QString typed = edit && edit->isVisibleTo(this) ? edit->text().trimmed() : QString();
    if (typed.isEmpty())
        return QString();
    return QDir::cleanPath(directory().absoluteFilePath(typed));
}

// Checks the typed text before Qt does. A path that is no folder or lies outside the root either
// keeps the dialog open with a message or is wiped, depending on the Validate bit.
void TKesSelectDirDialog::accept()
{
    auto *edit = findChild<QLineEdit *>(u"fileNameEdit"_qs);
    const QString typed = edit && edit->isVisibleTo(this) ? edit->text().trimmed() : QString();
    if (!typed.isEmpty()) {
        const QString path = TypedPath();
        if (!QFileInfo(path).isDir() || !InsideRoot(path)) {
            if (m_Options & SelectDirOption::Validate) {
                InfoBoxW(nullptr, u"\"%1\" is an invalid path"_qs.arg(typed), u"Error"_qs);
                // Returning without the base call leaves the dialog open, so the user can correct
                // the text.
                return;
            }
            // Without validation a name that is not a folder is ignored: the folder on view is chosen.
            edit->clear();
        }
    }
    QFileDialog::accept();
}

// Checks the result again, because a choice made in the list does not pass the test of typed text
// in accept. A file or a folder outside the root gives an empty text, which SelectDirW treats as a
// cancel.
QString TKesSelectDirDialog::ChosenFolder() const
{
    const QStringList files = selectedFiles();
    if (files.isEmpty())
        return QString();
    const QString path = QDir::cleanPath(files.first());
    if (!QFileInfo(path).isDir() || !InsideRoot(path))
        return QString();
    return path;
}

void TKesSelectDirDialog::showEvent(QShowEvent *event)
{
    QFileDialog::showEvent(event);
    // Only the first showing moves the dialog; later ones leave it where the user put it.
    if (m_Centred)
        return;
    m_Centred = true;
    // Centre on the monitor of the program's window.
    QWidget *reference = m_Owner ? m_Owner->window() : QApplication::activeWindow();
    QScreen *screen = reference ? reference->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    // On a second monitor 1920 by 1080 that starts at x = 1920, a dialog 800 wide lands at 1920 +
    // 560 = 2480.
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
}
