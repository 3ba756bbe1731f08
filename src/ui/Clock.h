#pragma once
#include <QDateTime>
#include <functional>

// The time every window reads: the password gate, the update gate and the overdue check.
// Tests set a clock of their own and clear it (an empty function) when they are done.
namespace vw::ui {

QDateTime Now();
void SetClock(std::function<QDateTime()> clock);

} // namespace vw::ui
