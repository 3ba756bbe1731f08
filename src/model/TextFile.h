#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <vector>

// Text files of the product: written as UTF-16 LE with FF FE and CR LF after every line;
// read from UTF-16 LE/BE with mark, UTF-8 with mark, and without a mark UTF-8 when valid,
// else Windows-1252. Lines end at CR LF, CR or LF.

// Decodes file bytes into lines. A final line terminator adds no empty line.
QStringList DecodeTextLines(const QByteArray &bytes);
// Decodes file bytes into one text (byte-order mark removed, line ends kept).
QString DecodeText(const QByteArray &bytes);
// Text in the system's ANSI code page (Windows-1252): each character to its byte, "?" for a
// character the page does not hold; and back.
QByteArray EncodeAnsi(QStringView text);
QString DecodeAnsi(QByteArrayView bytes);
// Encodes lines as the program writes them.
QByteArray EncodeTextLines(const QStringList &lines);

// A text decoded once, its lines views into it. A UTF-16 LE file is not copied at all: the text
// is the file's bytes. Not copyable, so the views stay valid while it lives.
class TTextLines
{
public:
    TTextLines() = default;
    TTextLines(const TTextLines &) = delete;
    TTextLines &operator=(const TTextLines &) = delete;

    // Reads a text file. False with *error when it cannot be read (no lines then).
    bool Read(const QString &path, QString *error = nullptr);
    void Decode(QByteArray bytes);
    const std::vector<QStringView> &Lines() const { return m_lines; }

private:
    QByteArray m_bytes;
    QString m_text;
    std::vector<QStringView> m_lines;
};

// Reads a text file and hands each line to the callback, in order; the view is valid only during
// the call. A UTF-16 LE file is read in pieces of about pieceBytes into one reused buffer, so it
// never sits whole in memory; other encodings are decoded whole. The lines are those of
// TTextLines, also when the file grows or shrinks while it is read (it is read to its end).
// False with *error when it cannot be read: lines handed over before that stand.
bool ReadTextLines(const QString &path, const std::function<void(QStringView)> &line, QString *error = nullptr,
                   qsizetype pieceBytes = 256 * 1024);

// Builds the bytes of a text file as the program writes them, in one buffer.
class TTextWriter
{
public:
    // units: about how many UTF-16 units of text will follow (line ends included).
    explicit TTextWriter(qsizetype units = 0);
    // Hands the bytes to the sink in pieces of about bufferBytes as they are made, so a large
    // file never sits whole in memory; Flush hands over the rest. A failing sink is not called
    // again and makes Flush false.
    explicit TTextWriter(std::function<bool(const char *, qsizetype)> sink, qsizetype bufferBytes = 256 * 1024);
    bool Flush();
    void Append(QStringView text);
    void Append(QLatin1StringView text);
    void Append(char16_t c);
    void EndLine();
    QByteArray Take();

private:
    char *grow(qsizetype units);
    QByteArray m_out; // sized to its capacity; m_size bytes are written
    qsizetype m_size = 0;
    std::function<bool(const char *, qsizetype)> m_sink;
    bool m_failed = false;
};

// Reads a text file. False with *error when it cannot be read.
bool ReadTextFile(const QString &path, QStringList &lines, QString *error = nullptr);

// Replaces the file entirely and atomically: a temporary file in the same folder is written,
// synced and renamed over the old one; the folder is synced. A new file is private to its owner;
// a rewritten one keeps its mode and group, less any permission of other users. A link made by
// this user (or root) is kept and the file it names is written. On failure the old file is left
// as it was and *error says why.
bool WriteTextFile(const QString &path, const QStringList &lines, QString *error = nullptr);
bool WriteFileAtomic(const QString &path, const QByteArray &bytes, QString *error = nullptr);
