#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <utility>

// Where each entry of a Zip archive keeps its bytes, from the archive's central directory and
// each entry's local header. An archive whose entries share bytes (several names over one
// compressed stream) is refused before anything is extracted.
struct TZipSpan
{
    QByteArray name;   // as stored
    quint64 begin = 0; // the local header
    quint64 end = 0;   // past the stored data (and its data descriptor)
};

// Reads up to `size` bytes at `offset`: the number read, -1 on error.
using TZipReader = std::function<qint64(quint64 offset, char *data, qint64 size)>;

// The central directory is read whole; larger ones are refused.
inline constexpr quint64 MaxZipDirectory = quint64(256) << 20;

// The entries in the order of the central directory. False with *error when the directory or a
// local header cannot be read, lies outside the file or is larger than the cap.
bool ReadZipSpans(const TZipReader &read, quint64 fileSize, QList<TZipSpan> &spans, QString *error);

// Two entries whose bytes overlap (indexes into spans), or {-1, -1}.
std::pair<int, int> FindZipOverlap(const QList<TZipSpan> &spans);

// Both checks together: false with *error when the layout cannot be read or entries overlap.
bool CheckZipLayout(const TZipReader &read, quint64 fileSize, QList<TZipSpan> &spans, QString *error);

// A name from an archive as it is printed: line breaks, tabs and other control characters as
// escapes (\n, \r, \t, \xNN, \uNNNN), so that one name is one line.
QString EscapedName(const QString &name);
