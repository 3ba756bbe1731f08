#pragma once
#include "model/AccessGrant.h"
#include "model/Conversions.h"
#include "platform/TopWindows.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// Small tools shared by the whole program: name templates, sizes, paths, masks, processes and
// windows, system queries, run-at-logon entries and file attributes.

// ---- name templates ----------------------------------------------------------------------
// Replaces, in this order and with case respected: %COMPUTERNAMENOSPACES (spaces as "%20"),
// %COMPUTERNAME, %DATENOTIME (short date), %DATETIME (short date and long time, the time left
// out at midnight), %TASKNAME, %TIMENODATE (long time). Dates use the system's locale.
QString ExpandTemplates(const QString &text, const QString &taskName);
// The same with a given computer name and moment.
QString ExpandTemplatesAt(const QString &text, const QString &taskName, const QString &computerName,
                          const QDateTime &now, const QLocale &locale = QLocale::system());

// ---- sizes ---------------------------------------------------------------------------------
// "n bytes", then KB, MB, GB, TB with two decimals and the user's decimal separator.
QString FormatSize(qint64 bytes);
// The size of one file; 0 when it cannot be found.
qint64 FileSizeOf(const QString &path);

// ---- paths ---------------------------------------------------------------------------------
QString IncludeTrailingBackslash(const QString &path); // appends "/" unless empty or present
QString LongPath(const QString &path);                 // unchanged on this system
QString UniversalName(const QString &path);            // unchanged on this system
QString EnsureLeadingSlash(const QString &text);       // FTP folders
QString EnsureTrailingSlash(const QString &text);
QString ProgramFolder();   // the program folder, ending in "/"
QString TemporaryFolder(); // the system's temporary folder, ending in "/"
QString SafeFileName(const QString &text);       // ":" -> ";", "/\*?><|" -> "-"
QString SpacesToUnderscores(const QString &text);
QString SpacesToPercent20(const QString &text);
// False for an empty format or one holding a character that no file name may hold
// ("am/pm" and "a/p" are allowed).
bool IsValidDateTimeFormat(const QString &format);

// ---- passphrases ---------------------------------------------------------------------------
int PassphraseQuality(const QString &text); // 0 to 100

// ---- location items (kind 0 file, 1 folder, 2 FTP address, 3 other text) ------------------
QString MakeLocationItem(int kind, const QString &text);
// Kind 1 and an empty text when the item does not hold exactly two strings; kind 1 when the
// first is not a number.
void ParseLocationItem(const QString &item, int &kind, QString &text);

// ---- masks ---------------------------------------------------------------------------------
// Matches a path against an include or exclude mask, without regard to case. The folder part
// of either ends at the last "/" or ":".
bool MatchesMask(const QString &path, const QString &mask);
// Masks are comma texts. With includes, the path must match one; it must match no exclude.
bool PassesMasks(const QString &path, const QString &includes, const QString &excludes);

struct TPathSize
{
    qint64 count = 0;
    qint64 bytes = 0;
};
// Counts the files of a file or folder that pass the masks, and their bytes. Links to folders
// are not followed. A set cancel flag ends the walk early with a partial count.
TPathSize SizeOfPath(const QString &path, const QString &includes, const QString &excludes, bool includeSubdirectories,
                     const std::atomic_bool *cancel = nullptr);

// ---- system queries --------------------------------------------------------------------------
bool IsNT();           // true
bool UseGlobalNames(); // true
bool IsNT6();          // true
bool IsAdministrator();
QString ComputerName(); // at most 15 characters, empty on failure
QString UserName();     // at most 255 characters, empty on failure
// The four-number version of the program's own file (empty or its path), else empty.
QString FileVersion(const QString &file = QString());
void DisableGhosting(); // nothing to do on this system

// ---- run-at-logon entries ------------------------------------------------------------------
// The command is the program (in double quotes when it holds a space or another character the
// command line would split on), then " " and the parameters when there are any.
bool SetRunEntry(bool allUsers, const QString &valueName, const QString &program, const QString &parameters);
bool DeleteRunEntry(bool allUsers, const QString &valueName);
// 0 none, 1 current user only, 2 machine only, 3 both; names compare without regard to case.
int RunEntryState(const QString &valueName);

// ---- files ---------------------------------------------------------------------------------
bool CreateEmptyFile(const QString &path); // a file holding only the byte-order mark
bool FileExists(const QString &path);      // files only, not folders
bool DirectoryExists(const QString &path);
// The archive mark is kept in a user extended attribute: false where the file system keeps none.
bool SetArchiveAttribute(const QString &path, bool on);
bool ArchiveAttribute(const QString &path);
bool SetReadOnlyAttribute(const QString &path, bool on); // write permission bits
// Deletes a file (or a link, never its target) even when it is read-only.
bool DeleteFileForced(const QString &path);

// ---- the tools object ------------------------------------------------------------------------
class TKesTools
{
public:
    TKesTools();

    QLocale FormatSettings; // the system's locale, for the date templates

    // Called with the path of every file that DeleteDirectoryTree is about to delete.
    std::function<void(const QString &path)> OnFileNotify;
    // Asked after every entry that DeleteDirectoryTree handled: true stops it.
    std::function<bool()> OnAbortQuery;

    QString ExpandTemplates(const QString &text, const QString &taskName) const;
    QString MakeLocationItem(int kind, const QString &text) const;
    void ParseLocationItem(const QString &item, int &kind, QString &text) const;

    // The first top-level window whose title contains titlePart and whose class contains
    // classPart; an empty part matches every window; case matters. Null when there is none.
    vw::platform::TTopWindow FindWindowByParts(const QString &titlePart, const QString &classPart) const;
    // Posts a close request to a window without waiting.
    bool PostCloseMessage(const vw::platform::TTopWindow &window) const;
    // Closes the program owning a window found by its title, or by its class when the name
    // begins with "class:". 0 closed, 1 not found, 2 still running. Waits up to 6 seconds.
    int CloseProgram(const QString &name, bool force) const;
    // The shell's "open": above 32 on success, 2 when the file is missing, 31 when no program
    // handles it.
    int OpenWithShell(const QString &file, const QString &parameters) const;
    // Runs a program with the parameters (split as a command line) in a process group of its
    // own and waits without time-out until it ends. The calling thread blocks: run it from a
    // worker thread when the window thread must go on. 0, or the system error code when the
    // program cannot be started.
    int RunAndWait(const QString &program, const QString &parameters, bool hidden, int *exitCode = nullptr) const;
    // Powers off or restarts the computer. 0 when the request was accepted, else an error code.
    int ShutdownComputer(bool restart, bool force) const;
    QString SystemErrorText(int code) const;

    // Deletes a folder with everything in it; links are removed, never followed. Returns whether
    // the folder itself is gone.
    bool DeleteDirectoryTree(const QString &folder);
};
