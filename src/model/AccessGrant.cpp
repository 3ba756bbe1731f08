#include "model/AccessGrant.h"
#include "model/ProgramFolder.h"
#include "model/bmConstants.h"
#include "platform/FileSystem.h"
#include "platform/SiblingLibrary.h"

void GrantAccessToEveryone(const QString &libraryFolder, const QString &path)
{
    QString folder = libraryFolder.isEmpty() ? ProgramFolderPath() : libraryFolder;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    const vw::platform::TSiblingLibrary lib(folder + bm::NativeLibraryName(QString::fromUtf16(bm::AccessLibraryName)));
    using GrantFn = int (*)(const char16_t *);
    const auto grant = lib.Function<GrantFn>("GrantAccessToEveryoneW");
    if (!grant)
        return;
    // The library never follows a link: it is given the file that a save through the link wrote.
    QString target;
    if (!vw::platform::WriteTarget(path, target))
        target = path;
    grant(reinterpret_cast<const char16_t *>(target.utf16()));
}
