// A folder's listing, as a hostile server may send it, on its way to a deletion: the first byte
// picks MLSD (odd) or LIST (even), the bytes up to the first NUL are that listing, the rest the
// LIST that cross-checks an MLSD listing. Nothing the plan deletes or enters may name another
// folder or another command, no folder that LIST calls a link is entered, and every entry that
// MLSD calls a folder is entered only when LIST agrees.
#include "net/FtpDeletion.h"

#include <QHash>

#include <cstdint>
#include <cstdlib>

namespace {

QList<vw::net::FtpEntry> Parse(const QByteArray &bytes, bool mlsd)
{
    QList<vw::net::FtpEntry> entries;
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        vw::net::FtpEntry e;
        const QString text = QString::fromUtf8(line);
        if (mlsd ? vw::net::ParseMlsdLine(text, &e) : vw::net::ParseListLine(text, &e))
            entries.append(e);
    }
    return entries;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const bool mlsd = data[0] & 1;
    const QByteArray rest(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const qsizetype nul = rest.indexOf('\0');
    const QByteArray listing = nul < 0 ? rest : rest.left(nul);
    const QList<vw::net::FtpEntry> entries = Parse(listing, mlsd);
    const QList<vw::net::FtpEntry> cross = Parse(nul < 0 ? QByteArray() : rest.mid(nul + 1), false);
    const vw::net::DeletionPlan plan = vw::net::PlanDeletion(entries, mlsd, nul < 0 ? nullptr : &cross);

    QHash<QString, vw::net::FtpEntry> unix;
    for (const vw::net::FtpEntry &e : cross)
        unix.insert(e.name, e);
    for (const QStringList *names : {&plan.files, &plan.folders, &plan.links})
        for (const QString &name : *names)
            if (!vw::net::IsPlainEntryName(name))
                std::abort();
    for (const QString &name : plan.refused) {
        if (vw::net::IsPlainEntryName(name))
            std::abort();
        const QString shown = vw::net::ShownEntryName(name);
        if (shown.contains(QLatin1Char('\n')) || shown.contains(QLatin1Char('\r')))
            std::abort();
    }
    for (const QString &name : plan.folders)
        if (mlsd && (nul < 0 || !unix.contains(name) || !unix.value(name).directory || unix.value(name).link))
            std::abort();
    const qsizetype counted = plan.files.size() + plan.folders.size() + plan.links.size() + plan.refused.size();
    if (counted > entries.size())
        std::abort();
    return 0;
}
