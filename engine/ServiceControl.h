#pragma once
#include <QString>

namespace vw::engine {

// Starting and stopping services through the product's service library (libVWNTW.so in the
// program folder). Results: 0 on success, else the library's error code; -1 when the library or
// its function is missing.
int StartServiceByName(const QString &programFolder, const QString &service, const QString &arguments);
int StopServiceByName(const QString &programFolder, const QString &service);

} // namespace vw::engine
