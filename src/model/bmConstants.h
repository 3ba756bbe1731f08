#pragma once
#include <QString>

// Product constants, shared with the engine and the other programs of the product.
namespace bm {

inline constexpr char16_t ProductTitle[] = u"Vaultwyn 5.3 Server";
inline constexpr char16_t PipeProductId[] = u"VW_Backup_5.3";
inline constexpr char16_t DefaultLanguage[] = u"english";
inline constexpr char16_t EngineLibraryName[] = u"VWEngine.dll";
inline constexpr char16_t AccessLibraryName[] = u"VWNTSecW.dll";
inline constexpr char16_t InterfaceProgramName[] = u"VWInterface.exe";
inline constexpr char16_t EngineServiceName[] = u"VWBMService";
inline constexpr char16_t DefaultUserName[] = u"DefaultUser";

// Names of the product's files on this system: "X.dll" is "libX.so", "X.exe" is "X".
QString NativeLibraryName(const QString &dllName);
QString NativeProgramName(const QString &exeName);

// "Global\" in front when global names are in use (always on this system).
QString ApplyGlobalRule(const QString &name, bool useGlobal = true);

// Instance-wide object names, formatted with the product title (pipes: the pipe product id).
QString IniMutexName();
QString ListMutexName();
QString TranslatorMutexName();
QString UISettingsMutexName();
QString UIFlagMutexName();
QString SingleInstanceMutexName(); // never "Global\"
QString CommandMappingName();
QString CommandMappingMutexName();
QString StatusMappingName();
QString StatusMappingMutexName();
QString LogMappingName();
QString LogMappingMutexName();
QString CommandPipeName();   // "\\.\pipe\VW_Backup_5.3_Interface_To_Engine"
QString StatusPipeName();    // "\\.\pipe\VW_Backup_5.3_Engine_To_Interface"
QString LogPipeName();       // "\\.\pipe\VW_Backup_5.3_Log_To_Log"
QString HotKeyAtomName();
QString EngineWindowClassName();
QString EngineRunEntryName();
QString InterfaceRunEntryName();

} // namespace bm
