/*
 * Copies the engine settings out of the settings object into one plain value, adding the service
 * flag, which the caller supplies.
 */
#include "engine/EngineOptions.h"

#include "model/CommaText.h"
#include "model/Settings.h"

namespace vw::engine {

// Every field of TEngineOptions is assigned here, so the defaults in its declaration do not
// outlive this call. A field added there needs its line here too, or it keeps its default whatever
// the settings hold.
TEngineOptions OptionsFromSettings(const TSettings &s, bool serviceMode)
{
    TEngineOptions o;
    o.dbFolder = s.DBFolder();
    o.programFolder = s.ProgramFolder();
    o.serviceMode = serviceMode;
    o.useCurrentDesktop = s.GetUseCurrentDesktop();
    o.forceFirstFull = s.GetForceFirstFull();
    o.dateTimeFormat = s.GetDateTimeFormat();
    o.doNotUseSpaces = s.GetDoNotUseSpaces();
    o.lowPriority = s.GetLowPriority();
    o.copyBuffer = s.GetCopyBuffer();
    o.checkNonCompressedCRC = s.GetCheckNonCompressedCRC();
    o.copyAttributes = s.GetCopyAttributes();
    o.copyTimestamps = s.GetCopyTimestamps();
    o.copyNTFSPermissions = s.GetCopyNTFSPermissions();
    o.parkFirstBackup = s.GetParkFirstBackup();
    o.alwaysCreateDestinationFolder = s.GetAlwaysCreateDestinationFolder();
    o.absolutePaths = s.GetAbsolutePaths();
    o.zipCompressionLevel = s.GetZipCompressionLevel();
    o.useTaskNamesInArchiveNames = s.GetUseTaskNamesInArchiveNames();
    o.checkCRCForCompressedArchives = s.GetCheckTheCRCForCompressedArchives();
    // The setting is a single comma text, split here into a list: zip,jpg becomes two entries.
    o.uncompressedExtensions = FromCommaText(s.GetUncompressedExtensions());
    o.mailLog = s.GetMailLog();
    o.temporaryFolder = s.GetTemporaryDirectory();
    o.limitFtpSpeed = s.GetLimitFTPSpeed();
    o.maxFtpSpeed = s.GetMaxFTPSpeed();
    return o;
}

} // namespace vw::engine
