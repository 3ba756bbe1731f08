// Access grant of the product. Makes a file or folder readable and writable by its owner and by
// the engine's group, so that the interface and the engine can both use what the other created.
// Other users get no permission at all (what they had is taken away): these files hold stored
// passwords, and a task list that any local user could write would let that user run programs
// through the engine's events.
//
// The engine's group is "vaultwyn" (VW_ENGINE_GROUP overrides the name). When it does not exist,
// or the file cannot be given to it, only the owner's bits are added.

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// UTF-16 (NUL-terminated) to UTF-8; false on a lone surrogate.
bool Utf16ToUtf8(const char16_t *in, std::string &out)
{
    for (; *in; ++in) {
        char32_t c = *in;
        if (c >= 0xD800 && c <= 0xDBFF) {
            const char32_t lo = in[1];
            if (lo < 0xDC00 || lo > 0xDFFF)
                return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
            ++in;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return true;
}

bool EngineGroup(gid_t &gid)
{
    const char *name = std::getenv("VW_ENGINE_GROUP");
    if (!name || !*name)
        name = "vaultwyn";
    std::vector<char> buf(16384);
    group gr {};
    group *found = nullptr;
    while (getgrnam_r(name, &gr, buf.data(), buf.size(), &found) == ERANGE)
        buf.resize(buf.size() * 2);
    if (!found)
        return false;
    gid = found->gr_gid;
    return true;
}

} // namespace

// Returns 1 when the path now has the access described above, 0 otherwise. Other users lose
// every permission. A symbolic link is not followed (the caller names the file itself): a link
// planted in a shared folder must not give its target to the engine's group.
extern "C" __attribute__((visibility("default"))) int GrantAccessToEveryoneW(const char16_t *path)
{
    if (!path || !*path)
        return 0;
    std::string native;
    if (!Utf16ToUtf8(path, native))
        return 0;
    const int fd = ::open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
        ::close(fd);
        return 0;
    }
    const bool folder = S_ISDIR(st.st_mode);

    bool shared = false;
    gid_t gid = 0;
    if (EngineGroup(gid))
        shared = st.st_gid == gid || ::fchown(fd, static_cast<uid_t>(-1), gid) == 0;

    mode_t mode = st.st_mode & 07770;
    mode |= folder ? S_IRWXU : (S_IRUSR | S_IWUSR);
    if (shared)
        mode |= folder ? (S_IRWXG | S_ISGID) : (S_IRGRP | S_IWGRP);
    const bool ok = mode == (st.st_mode & 07777) || ::fchmod(fd, mode) == 0;
    ::close(fd);
    return ok ? 1 : 0;
}
