/*
 * Finds the program folder by trying an environment variable, the application object, the /proc
 * link and the current directory in turn.
 */
#include "model/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString ProgramFolderPath()
{
    QString dir = qEnvironmentVariable("VW_PROGRAM_DIR");
    if (dir.isEmpty()) {
        if (QCoreApplication::instance())
            dir = QCoreApplication::applicationDirPath();
        else
            dir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    }
    if (dir.isEmpty())
        dir = QDir::currentPath();
    dir = QDir::cleanPath(dir);
    // cleanPath strips a trailing slash except from the root, so "/" must not get a second one.
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}
