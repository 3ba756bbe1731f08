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
// unsafe or cannot be created.
bool EnsureObjectDir(const QString &dir, QString *error = nullptr);

enum class ObjectKind { Mutex, Mapping, Pipe, Window };

// The file of a named object: "Global\" stripped (and choosing the global folder), every UTF-8
// byte outside [A-Za-z0-9 ._-] written as %XX, and a suffix by kind. Pipe names may be given
// with or without the "\\.\pipe\" prefix. Empty with *error set when the folder is unsafe.
QString ObjectFilePath(const QString &name, ObjectKind kind, QString *error = nullptr);

// The %XX-escaped file-name stem of an object name (no folder, no suffix).
QString EscapeObjectName(const QString &bareName);

} // namespace vw::platform
