// Stands in for the decryptor library in tests: records the arguments of its entry in the file
// named by VW_FAKE_DECRYPTOR_LOG. Built once with the entry and once without it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef VW_WITH_ENTRY
namespace {
std::string Utf8(const char16_t *text)
{
    std::string out;
    for (; text && *text; ++text)
        out += *text < 0x80 ? char(*text) : '?';
    return out;
}
} // namespace

extern "C" __attribute__((visibility("default"))) void MainEntry(const char16_t *programFolder,
                                                                 const char16_t *language, std::int32_t logErrorsOnly,
                                                                 std::uintptr_t window)
{
    const char *path = std::getenv("VW_FAKE_DECRYPTOR_LOG");
    if (!path)
        return;
    if (FILE *f = std::fopen(path, "w")) {
        std::fprintf(f, "%s\n%s\n%d\n%s\n", Utf8(programFolder).c_str(), Utf8(language).c_str(), int(logErrorsOnly),
                     window ? "window" : "none");
        std::fclose(f);
    }
}
#else
extern "C" __attribute__((visibility("default"))) int SomethingElse()
{
    return 0;
}
#endif
