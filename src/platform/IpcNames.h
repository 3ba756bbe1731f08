#pragma once
#include <QString>

namespace vw::platform {

// Folders where named kernel objects live as files.
// The global folder holds names with the "Global\" prefix and every pipe; the session folder
// holds the rest. Both are created with mode 0700 when missing; an existing folder is used only
// when it is owned by the user or by root and is not writable by others.
QString GlobalObjectDir();
QString SessionObjectDir();

// Creates (or checks) a folder for kernel objects. Returns false and sets *error when it is
// unsafe or cannot be created. A folder that its group may write to must be sticky, so that
// nobody removes or replaces another account's objects: this program adds the bit to a folder
// of its own and refuses anyone else's folder without it.
bool EnsureObjectDir(const QString &dir, QString *error = nullptr);

// True when the folder is shared with other accounts: its group may write to it, or it belongs
// to another account. Objects in such a folder can be written by every member of its group.
bool ObjectDirShared(const QString &dir);

// The name of the group that may use a folder, when that group's members may enter it and the
// user, who is not root and not a member, may not; empty otherwise. Says why an installed engine
// stays out of reach for a user outside its group.
QString GroupKeepingOut(const QString &folder);

// Whether `uid` is this process's own account, root, or the account named by VW_ENGINE_UID.
bool AccountAllowed(quint32 uid);

// Whether the account `uid` belongs to the engine's group ("vaultwyn", or VW_ENGINE_GROUP), as
// its primary or a supplementary group. False when that group does not exist.
bool InEngineGroup(quint32 uid);

// Whether an object file (or the server of a pipe this process writes to) may belong to `uid`:
// an allowed account, or a member of the engine's group. Only members can make files in a
// shared object folder, whose sticky bit keeps them from replacing each other's.
bool ObjectOwnerAllowed(quint32 uid);

// The engine service, which serves every user of the machine, takes writes from every member of
// the engine's group; every other pipe server only from allowed accounts (PipePeerAllowed).
void AcceptEngineGroupWriters(bool accept);
bool EngineGroupWritersAccepted();

// Opens an object file without following a symbolic link and with O_CLOEXEC, then checks what
// was opened: a regular file with a single name, owned by an allowed account. `flags` are the
// access flags, plus O_CREAT to create it with `mode` when missing. Returns the descriptor,
// or -1 with *error set; *errorCode (when given) is ENOENT for a missing file, EPERM for one
// that fails the checks, or the errno of the failed call.
int OpenObjectFile(const QString &path, int flags, unsigned mode, QString *error = nullptr, int *errorCode = nullptr);

enum class ObjectKind { Mutex, Mapping, Pipe, Window };

// The file of a named object: "Global\" stripped (and choosing the global folder), every UTF-8
// byte outside [A-Za-z0-9 ._-] written as %XX, and a suffix by kind. Pipe names may be given
// with or without the "\\.\pipe\" prefix. Empty with *error set when the folder is unsafe.
QString ObjectFilePath(const QString &name, ObjectKind kind, QString *error = nullptr);

// The %XX-escaped file-name stem of an object name (no folder, no suffix).
QString EscapeObjectName(const QString &bareName);

} // namespace vw::platform
