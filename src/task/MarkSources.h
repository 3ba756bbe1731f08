#pragma once

class TTask;
class ILongOperationHost;

// Marks every file of a task's sources for its next backup by setting its archive attribute,
// which incremental and differential backups with "Use attributes" take: a folder through the
// canceler window (its subfolders too with "Include subdirectories"), a file at once; each source
// is logged on the host. Stops, leaving the sources not reached yet as they are, once the host's
// long-operation abort flag is raised (the canceler's Cancel raises it); false then.
bool MarkTaskSources(const TTask &task, ILongOperationHost &host);
