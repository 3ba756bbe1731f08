#pragma once

class TBackup;
class TBackupList;
class ILongOperationHost;

// Deletes what one backup wrote. A backup on an FTP server goes to the canceler window;
// otherwise every item of the record's file list is deleted in order: files at once, folders
// through the canceler window. Each deletion and failure is logged on the host; a parked
// backup is never touched. Stops after the current item when the host's long-operation abort
// flag is raised (the canceler's Cancel button raises it). True when none of the backup's files
// is left, so that its record may go (for a backup on an FTP server: the canceler deleted
// everything without an error).
[[nodiscard]] bool DeleteBackupFiles(const TBackup &record, ILongOperationHost &host);

// Deletes the backups of one task's history, from the last record to the first: each record that
// is not parked goes with its files (DeleteBackupFiles), and only with them. Stops after the
// current record when the host's long-operation abort flag is raised. True when every record that
// is not parked went, so that the task and its history may go; the caller saves the history.
[[nodiscard]] bool DeleteHistoryBackups(TBackupList &history, ILongOperationHost &host);
