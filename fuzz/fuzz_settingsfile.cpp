// Reads arbitrary bytes as each settings file of the program. Every read must give settings that,
// written and read again, come back as the same file.
#include "model/KeyValueFile.h"
#include "model/Settings.h"
#include "model/TextFile.h"
#include "model/UISettings.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

// Created once in LLVMFuzzerInitialize and reused by every run, so a read starts from objects that
// have already taken the previous input.
QTemporaryDir *folder;
TSettings *engine;
TUISettings *ui;

// Flips ASCII letters only, so "Key1" becomes "kEY1" while other characters stay; the length is
// kept and Unicode case rules are not involved.
QString swapAsciiCase(QStringView s)
{
    QString out = s.toString();
    for (QChar &c : out) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
        else if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    folder = new QTemporaryDir();
    // Set before the settings objects are constructed, so that code reading these variables from
    // then on gets paths inside the temporary folder.
    qputenv("VW_IPC_DIR", folder->filePath(QStringLiteral("ipc")).toLocal8Bit());
    qputenv("VW_PROGRAM_DIR", (folder->path() + QStringLiteral("/")).toLocal8Bit());
    QDir().mkpath(folder->filePath(QStringLiteral("Settings")));
    engine = new TSettings(folder->filePath(QStringLiteral("Settings")), folder->filePath(QStringLiteral("DB")),
                           folder->path() + QStringLiteral("/"));
    ui = new TUISettings(folder->filePath(QStringLiteral("Settings")), folder->path(), 1024, 768, QStringLiteral("fuzz"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList lines = DecodeTextLines(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));

    // The reader itself: the first line of a key wins, in any letter case.
    const TKeyValueReader reader(lines);
    for (const QString &line : lines) {
        const QStringView key = KeyOfLine(line);
        // A null key means the line has none; an empty key that is not null is still checked.
        if (key.isNull())
            continue;
        QString value;
        if (!reader.Find(key.toString(), &value) || !reader.Find(swapAsciiCase(key)))
            std::abort();
        // For plain keys, the value is that of the first line with the key in any letter case.
        bool plain = true;
        // Plain means 0x20 to 0x7E throughout, which an empty key also meets; other keys skip the
        // value comparison below.
        for (const QChar c : key)
            plain = plain && c.unicode() >= 0x20 && c.unicode() < 0x7F;
        for (const QString &first : lines) {
            const QStringView k = KeyOfLine(first);
            if (plain && !k.isNull() && k.compare(key, Qt::CaseInsensitive) == 0) {
                // The value starts after the key and one separator: for a key of two characters,
                // mid(3).
                if (value != first.mid(k.size() + 1))
                    std::abort();
                // Later lines with the same key may hold other values, so comparing them too would
                // abort on a correct reader.
                break;
            }
        }
        QString occurrence;
        if (!reader.FindOccurrence(key.toString(), 0, &occurrence) || occurrence != value)
            std::abort();
    }

    engine->ReadSettingsLines(lines);
    // The reference is what the first read writes out, not the input, which may hold lines that
    // are not settings. Encoding and decoding it brings the file format into the round trip.
    const QStringList engineLines = engine->SettingsLines();
    engine->ReadSettingsLines(DecodeTextLines(EncodeTextLines(engineLines)));
    if (engine->SettingsLines() != engineLines)
        std::abort();

    ui->ReadInterfaceSettingsLines(lines);
    const QStringList uiLines = ui->InterfaceSettingsLines();
    ui->ReadInterfaceSettingsLines(DecodeTextLines(EncodeTextLines(uiLines)));
    if (ui->InterfaceSettingsLines() != uiLines)
        std::abort();

    ui->ReadWindowPositionsLines(lines);
    const QStringList posLines = ui->WindowPositionsLines();
    ui->ReadWindowPositionsLines(DecodeTextLines(EncodeTextLines(posLines)));
    if (ui->WindowPositionsLines() != posLines)
        std::abort();
    return 0;
}
