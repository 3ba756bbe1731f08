/*
 * Turns the program's arguments into start-up flags, whatever their case, and splits a panel's
 * width between two progress bars.
 */
#include "main/CommandLine.h"

TCommandLine ParseCommandLine(const QStringList &arguments)
{
    TCommandLine flags;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString a = arguments.at(i).toUpper();
        if (a == u"-SERVICE" || a == u"/SERVICE")
            flags.serviceMode = true;
        else if (a == u"/M" || a == u"-M")
            flags.mainWindowMode = true;
    }
    return flags;
}

void LayoutProgressBars(int w, int h, QRect &partial, QRect &total)
{
    // w = 200 gives x 0 to 98 and 101 to 199.
    partial = QRect(0, 0, w / 2 - 1, h);
    total = QRect(w / 2 + 1, 0, w / 2 - 1, h);
}

