#pragma once
#include <QString>

namespace vw::platform {

// One of the product's sibling libraries, loaded by its path (never searched for on the
// library path) and freed again when the object goes. A missing file, a library that does not
// load or a missing function give a null function, which the caller counts as a failed call.
//
//     TSiblingLibrary lib(folder + bm::NativeLibraryName(u"VWNTW.dll"_qs));
//     if (auto list = lib.Function<int (*)(char16_t *, unsigned int *)>("GetServices"))
//         list(nullptr, &size);
class TSiblingLibrary
{
public:
    explicit TSiblingLibrary(const QString &path);
    ~TSiblingLibrary();
    TSiblingLibrary(const TSiblingLibrary &) = delete;
    TSiblingLibrary &operator=(const TSiblingLibrary &) = delete;

    bool IsLoaded() const { return m_handle != nullptr; }
    // Why the library did not load (the loader's words); empty when it did.
    QString ErrorString() const { return m_error; }
    void *Symbol(const char *name) const;
    template <class F>
    F Function(const char *name) const
    {
        return reinterpret_cast<F>(Symbol(name));
    }

private:
    void *m_handle = nullptr;
    QString m_error;
};

} // namespace vw::platform
