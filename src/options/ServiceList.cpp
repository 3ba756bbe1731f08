/*
 * Fetches the machine's service listing as one text and splits it into entries. ServicesText asks
 * the library for the size first and then for the text; ParseServices needs only the text.
 */
#include "options/ServiceList.h"

#include "model/CommaText.h"
#include "model/bmConstants.h"
#include "platform/SiblingLibrary.h"

#include <vector>

namespace vw::options {

QString ServicesText(const QString &programFolder)
{
    QString folder = programFolder;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    const vw::platform::TSiblingLibrary lib(folder + bm::NativeLibraryName(u"VWNTW.dll"_qs));
    using GetServicesFn = int (*)(char16_t *buffer, unsigned int *size);
    const auto getServices = lib.Function<GetServicesFn>("GetServices");
    if (!getServices)
        return {};
    unsigned int size = 0;
    // The null buffer asks for the size alone. A nonzero result means success here, unlike the
    // calls of TServiceControl, where it is an error code.
    if (!getServices(nullptr, &size) || size == 0)
        return {};
    // The list may grow between two calls: then the size needed comes back, and we ask again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // One unit more than asked for: a size of 40 gives a zeroed buffer of 41.
        std::vector<char16_t> buffer(size_t(size) + 1, 0);
        unsigned int room = size + 1;
        if (getServices(buffer.data(), &room))
            return room <= size ? QString::fromUtf16(buffer.data(), qsizetype(room)) : QString();
        if (room <= size)
            return {};
        size = room;
    }
    return {};
}

QList<TServiceEntry> ParseServices(const QString &text)
{
    QList<TServiceEntry> services;
    for (const QString &entry : FromCommaText(text)) {
        const QStringList fields = FromCommaText(entry);
        if (fields.size() != 3)
            continue;
        services.append({fields[0], fields[1], fields[2]});
    }
    return services;
}

} // namespace vw::options
