#pragma once
#include <QString>

// Lets the engine use a file or folder that the program created or rewrote, through the
// product's access library ("VWNTSecW.dll", here libVWNTSecW.so) in the given folder, or in the
// program folder when the folder is empty. A missing library or export does nothing. Other users
// lose every permission; a link is followed only where a save would follow it (WriteTarget).
void GrantAccessToEveryone(const QString &libraryFolder, const QString &path);
