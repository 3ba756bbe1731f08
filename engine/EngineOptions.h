#pragma once
#include <QString>
#include <QStringList>

class TSettings;

namespace vw::engine {

// The engine settings a backup works with, taken once when it starts so that a reload of the
// settings file never changes a running backup halfway.
struct TEngineOptions
{
    QString dbFolder;
    QString programFolder;
    bool serviceMode = false;

    bool useCurrentDesktop = true;
    bool forceFirstFull = true;
    QString dateTimeFormat = QStringLiteral("yyyy-mm-dd hh;nn;ss");
    bool doNotUseSpaces = false;
    bool lowPriority = false;
    int copyBuffer = 49152;
    bool checkNonCompressedCRC = false;
    bool copyAttributes = true;
    bool copyTimestamps = true;
    bool copyNTFSPermissions = false;
    bool parkFirstBackup = true;
    bool alwaysCreateDestinationFolder = true;
    bool absolutePaths = false;
    int zipCompressionLevel = 6;
    bool useTaskNamesInArchiveNames = false;
    bool checkCRCForCompressedArchives = true;
    QStringList uncompressedExtensions;
    bool mailLog = false;
    QString temporaryFolder;      // archives bound for an FTP server are made here first
    bool limitFtpSpeed = false;
    qint64 maxFtpSpeed = 28672;   // bits per second
};

TEngineOptions OptionsFromSettings(const TSettings &settings, bool serviceMode);

} // namespace vw::engine
