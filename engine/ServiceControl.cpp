/*
 * Starts and stops services by loading a native library from the program folder for the length of
 * a single call. Both functions hand their symbol name and signature to one template, which loads,
 * calls and unloads.
 */
#include "engine/ServiceControl.h"

#include "model/bmConstants.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace vw::engine {

namespace {

// The pointer leads into `s` itself and is good only while that string lives unchanged.
const char16_t *wide(const QString &s)
{
    return reinterpret_cast<const char16_t *>(s.utf16());
}

template <typename Fn, typename... Args>
int callLibrary(const QString &programFolder, const char *function, Args... args)
{
    const QString path = QDir(programFolder).filePath(bm::NativeLibraryName(QStringLiteral("VWNTW.dll")));
    if (!QFileInfo(path).isFile())
        return -1;
    void *lib = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return -1;
    // Stays -1 when the symbol is not found, so that path still closes the library.
    int result = -1;
    if (auto fn = reinterpret_cast<Fn>(::dlsym(lib, function)))
        result = fn(args...);
    ::dlclose(lib);
    return result;
}

} // namespace

int StartServiceByName(const QString &programFolder, const QString &service, const QString &arguments)
{
    using Fn = int (*)(const char16_t *, const char16_t *);
    return callLibrary<Fn>(programFolder, "StartAService", wide(service), wide(arguments));
}

int StopServiceByName(const QString &programFolder, const QString &service)
{
    using Fn = int (*)(const char16_t *);
    return callLibrary<Fn>(programFolder, "StopAService", wide(service));
}

} // namespace vw::engine
