#pragma once
#include <QString>

// The program folder, ending in "/": VW_PROGRAM_DIR when set, else the folder of the running
// executable. Every folder and sibling program of the product is found from it.
QString ProgramFolderPath();
