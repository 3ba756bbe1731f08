#pragma once
#include <QIcon>
#include <QList>

// The pictures of the main window. Only the indexes are fixed; the drawings are our own.
namespace vw::ui {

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
    imgRunning = 12,
    imgTaskImageCount = 13
};
QList<QIcon> MakeTaskImages();

} // namespace vw::ui
