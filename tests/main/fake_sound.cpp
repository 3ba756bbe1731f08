// Stands in for a sound module whose own libraries are missing (as when Qt Multimedia is not
// installed): built once as the library the module needs, kept out of every search path, and once
// as the module.
#ifdef VW_NEEDED_LIBRARY
__attribute__((visibility("default"))) int VwTestNeeded()
{
    return 1;
}
#else
int VwTestNeeded();

extern "C" __attribute__((visibility("default"))) int VWSoundPlay(const char16_t *)
{
    return VwTestNeeded();
}
#endif
