#pragma once
#include "engine/FileCopy.h"
#include "engine/FileSelection.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

struct zip;

namespace vw::engine {

struct TZipOptions
{
    int level = 6;                       // deflate level 1 to 9; 0 stores
    QStringList storedExtensions;        // names ending so are stored, not compressed (".mp3", ...)
    QString password;                    // AES-256 for every entry when not empty
    QString comment;                     // archive comment
    bool keepPermissions = true;
    bool verify = false;                 // read every entry back after writing
};

// A Zip archive written by a backup. New entries replace entries of the same name; entries that
// are not replaced stay. Nothing reaches the archive's name before Commit succeeds: the archive is
// written to a temporary file beside it and renamed over it.
class TZipBackup
{
public:
    TZipBackup();
    ~TZipBackup();
    TZipBackup(const TZipBackup &) = delete;
    TZipBackup &operator=(const TZipBackup &) = delete;

    bool Open(const QString &path, const TZipOptions &options, QString *error);
    bool Add(const TSelectedFile &file, QString *error);
    int Count() const { return int(m_files.size()); }

    // Writes the archive. `progress` is called with the index of the file being read (into the
    // files given to Add), the bytes of it done so far, and returns false to abort.
    TCopyResult Commit(const std::function<bool(int, qint64)> &progress, QString *error);
    void Discard();

    // Reads every entry of an archive back (the library checks each CRC).
    static bool Verify(const QString &path, const QString &password, QString *error);

    struct Source;

private:
    zip *m_zip = nullptr;
    QString m_path;
    TZipOptions m_options;
    std::vector<TSelectedFile> m_files;
    std::vector<std::unique_ptr<Source>> m_sources;
    std::function<bool(int, qint64)> m_progress;
    bool m_aborted = false;
    QString m_readError;

    friend struct SourceAccess;
};

} // namespace vw::engine
