/*
 * Builds the names under which the product's programs find each other's mutexes, mappings, pipes
 * and files. A pattern's %1 is filled with the product title by titled(), or with the pipe product
 * id by pipe(), and globalTitled() also adds the Global prefix. Two programs meet on an object
 * only if both build the same text, so a changed pattern, title or id cuts them off from a program
 * that still uses the old one.
 */
#include "model/bmConstants.h"

namespace bm {

namespace {

QString titled(const char16_t *pattern)
{
    return QString::fromUtf16(pattern).arg(QString::fromUtf16(ProductTitle));
}

QString globalTitled(const char16_t *pattern)
{
    return ApplyGlobalRule(titled(pattern));
}

QString pipe(const char16_t *pattern)
{
    return QStringLiteral("\\\\.\\pipe\\") + QString::fromUtf16(pattern).arg(QString::fromUtf16(PipeProductId));
}

} // namespace

QString NativeLibraryName(const QString &dllName)
{
    QString base = dllName;
    // The ending is matched in any case and may be absent: both "Foo.DLL" and "Foo" give
    // "libFoo.so".
    if (base.endsWith(u".dll", Qt::CaseInsensitive))
        base.chop(4);
    return QStringLiteral("lib") + base + QStringLiteral(".so");
}

QString NativeProgramName(const QString &exeName)
{
    QString base = exeName;
    if (base.endsWith(u".exe", Qt::CaseInsensitive))
        base.chop(4);
    return base;
}

QString ApplyGlobalRule(const QString &name, bool useGlobal)
{
    return useGlobal ? QStringLiteral("Global\\") + name : name;
}

QString IniMutexName() { return globalTitled(u"%1 Ini Mutex Name"); }
QString ListMutexName() { return globalTitled(u"%1 List Mutex Name"); }
QString TranslatorMutexName() { return globalTitled(u"%1 Translator Mutex Name"); }
QString UISettingsMutexName() { return globalTitled(u"%1 UIINI MutexName"); }
QString UIFlagMutexName() { return globalTitled(u"%1 UI Flag Mutex Name"); }
// Built without the prefix, unlike the mutexes above; adding it would give a different name, which
// a program asking for the plain one would not find.
QString SingleInstanceMutexName() { return titled(u"%1 User Interface Mutex"); }
QString CommandMappingName() { return globalTitled(u"%1 MMF Slave"); }
QString CommandMappingMutexName() { return globalTitled(u"%1 MMF Mutex Slave"); }
QString StatusMappingName() { return globalTitled(u"%1 MMF Current Operation"); }
QString StatusMappingMutexName() { return globalTitled(u"%1 MMF Mutex Current Operation"); }
QString LogMappingName() { return globalTitled(u"%1 MMF Log"); }
QString LogMappingMutexName() { return globalTitled(u"%1 MMF Log Mutex"); }
QString CommandPipeName() { return pipe(u"%1_Interface_To_Engine"); }
QString StatusPipeName() { return pipe(u"%1_Engine_To_Interface"); }
QString LogPipeName() { return pipe(u"%1_Log_To_Log"); }
QString HotKeyAtomName() { return titled(u"%1 Hot Key Atom"); }
QString EngineWindowClassName() { return titled(u"%1 Class Name"); }
QString EngineRunEntryName() { return QString::fromUtf16(ProductTitle); }
QString InterfaceRunEntryName() { return titled(u"%1 interface"); }

} // namespace bm
