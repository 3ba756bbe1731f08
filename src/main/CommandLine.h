#pragma once
#include <QRect>
#include <QStringList>

// Flags taken from the command line before the window exists.
struct TCommandLine
{
    bool serviceMode = false;    // "-SERVICE" or "/SERVICE"
    bool mainWindowMode = false; // "/M" or "-M"
};
TCommandLine ParseCommandLine(const QStringList &arguments);

// Bottom bar: places both progress bars inside a panel of width w and height h.
void LayoutProgressBars(int w, int h, QRect &partial, QRect &total);

