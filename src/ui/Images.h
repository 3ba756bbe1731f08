#pragma once
#include <QIcon>
#include <QList>
#include <QStyle>

#include <functional>

// The pictures of the main window. Only the indexes are fixed; the drawings are our own.
namespace vw::ui {

// An icon that is drawn the first time it is painted or measured: windows and menus that are
// still hidden cost nothing for their pictures. Copies share one drawing. Window thread only.
QIcon LazyIcon(std::function<QIcon()> make);
// The current style's standard picture, looked up when first painted.
QIcon LazyStandardIcon(QStyle::StandardPixmap which);

// Notification-area images, 48 by 48: 0 engine present and idle, 1 engine absent,
// 2 to 5 the frames shown while a backup runs.
QList<QIcon> MakeTrayImages();

// Images of the task list and the Properties page.
enum TaskImage {
    imgTask = 0,
    imgTaskDisabled = 1,
    imgSummary = 2,
    imgProperty = 3,
    imgPropertyDisabled = 4,
    imgLocationFile = 5,
    imgLocationDir = 6,
    imgLocationFtp = 7,
    imgLocationOther = 8,
    imgBackup = 9,
    imgBackupFull = 10,
    imgBackupParked = 11,
    imgRunning = 12,
    imgTaskImageCount = 13
};
QList<QIcon> MakeTaskImages();

// Images of the task editor: 0 to 6 its pages, then the rows of its lists.
enum EditorImage {
    imgEditorOther = 7,
    imgEditorFile = 8,
    imgEditorDir = 9,
    imgEditorFtp = 10,
    imgEditorEvent = 11,
    imgEditorImageCount = 12
};
QList<QIcon> MakeEditorImages();

// Images of the backup properties window: 0 file, 1 folder, 2 FTP, 3 label row, 4 and 5 its
// two menu entries (open, open the folder).
QList<QIcon> MakeBackupImages();

// Images of the FTP destination editor: one per page.
QList<QIcon> MakeFtpEditorImages();

// Images of the options dialog: 0 to 9 its pages, 10 a mail recipient.
QList<QIcon> MakeOptionsImages();

} // namespace vw::ui
