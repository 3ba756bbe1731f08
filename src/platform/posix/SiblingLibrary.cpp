/*
 * Loads a shared library from an explicit path, keeps it loaded for the object's lifetime and
 * looks up its symbols.
 */
#include "platform/SiblingLibrary.h"

#include <QFile>

#include <dlfcn.h>

namespace vw::platform {

TSiblingLibrary::TSiblingLibrary(const QString &path)
{
    // A name without a folder would make dlopen search the library path.
    if (!path.contains(u'/')) {
        m_error = QStringLiteral("%1 names no folder").arg(path);
        return;
    }
    // RTLD_NOW makes unresolved functions fail here, not at their first call.
    m_handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char *why = ::dlerror();
        m_error = why ? QString::fromLocal8Bit(why) : QStringLiteral("%1 does not load").arg(path);
    }
}

TSiblingLibrary::~TSiblingLibrary()
{
    if (m_handle)
        ::dlclose(m_handle);
}

// Pointers from here must not be used after this object is destroyed.
void *TSiblingLibrary::Symbol(const char *name) const
{
    return m_handle ? ::dlsym(m_handle, name) : nullptr;
}

} // namespace vw::platform
