#include "model/AccessGrant.h"
#include "model/ProgramFolder.h"
#include "model/bmConstants.h"
#include "platform/FileSystem.h"

#include <QFile>

#include <dlfcn.h>

void GrantAccessToEveryone(const QString &libraryFolder, const QString &path)
{
    QString folder = libraryFolder.isEmpty() ? ProgramFolderPath() : libraryFolder;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    const QString library = folder + bm::NativeLibraryName(QString::fromUtf16(bm::AccessLibraryName));
    // A full path: dlopen never searches the library path for it.
    void *handle = ::dlopen(QFile::encodeName(library).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return;
    // The library never follows a link: it is given the file that a save through the link wrote.
    QString target;
    if (!vw::platform::WriteTarget(path, target))
        target = path;
    using GrantFn = int (*)(const char16_t *);
    if (auto grant = reinterpret_cast<GrantFn>(::dlsym(handle, "GrantAccessToEveryoneW")))
        grant(reinterpret_cast<const char16_t *>(target.utf16()));
    ::dlclose(handle);
}
