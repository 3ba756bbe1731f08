#pragma once
#include <QString>

#include <functional>

namespace vw::engine {

struct TCopyOptions
{
    qint64 bufferSize = 49152;
    bool copyTimestamps = true;
    bool copyPermissions = true;
    bool verify = false;          // read the copy back and compare its CRC with the source's
    // Sync a copy to disk before it replaces an existing file, so that a crash never swaps a good
    // copy for one whose data was not written yet. A new file only has its writing started at
    // once; it is left to one sync of the whole destination (SyncFileSystem) once the backup is
    // written, before anything records it.
    bool syncBeforeReplace = true;
    bool syncAlways = false;
};

// AttributesNotKept: the copy is in place, but its mode or times could not be set (*error says
// which); it counts as an error of the copy.
enum class TCopyResult { Ok, Aborted, Failed, AttributesNotKept };

// The name under which a file is written until it is complete.
QString PartialName(const QString &path);

// Copies one file. The copy is written beside the target under PartialName(), synced when
// options ask for it and then renamed over the target, so a target never looks complete when it is not; on failure or abort
// the partial file is removed and an existing target is left as it was. `progress` is called
// with the bytes done so far and returns false to abort.
TCopyResult CopyOneFile(const QString &source, const QString &target, const TCopyOptions &options,
                        const std::function<bool(qint64)> &progress, QString *error);

// Writes everything cached for the file system that holds the path to disk. False (with *error)
// when the system reports that something could not be written.
bool SyncFileSystem(const QString &path, QString *error);

} // namespace vw::engine
