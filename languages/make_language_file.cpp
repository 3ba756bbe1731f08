// Writes a language file of the program (UTF-16 LE with FF FE, CR LF after every line) from
// its UTF-8 source. Lines starting with "#" and empty lines of the source are left out.
// Refuses a source with a line that is not "identifier=text", an empty text, surrounding
// spaces, or an identifier given twice (lookups ignore letter case).

#include "model/TextFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>

#include <cstdio>

static int Fail(const QString &text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    return 1;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return Fail(u"usage: vw_langfile SOURCE.txt OUTPUT"_qs);
    const QString source = args.at(1);
    const QString output = args.at(2);

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return Fail(source + u": "_qs + in.errorString());
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(in.readAll());
    if (utf8.hasError())
        return Fail(source + u": not valid UTF-8"_qs);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);

    QStringList lines;
    QHash<QString, int> seen;
    const QStringList sourceLines = text.split(QLatin1Char('\n'));
    for (qsizetype n = 0; n < sourceLines.size(); ++n) {
        QString line = sourceLines.at(n);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QString where = source + QLatin1Char(':') + QString::number(n + 1) + u": "_qs;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            return Fail(where + u"expected identifier=text"_qs);
        const QString id = line.left(eq);
        const QString value = line.mid(eq + 1);
        if (id.trimmed() != id || id.contains(QLatin1Char(' ')))
            return Fail(where + u"spaces in the identifier"_qs);
        if (value.trimmed().isEmpty())
            return Fail(where + u"empty text for "_qs + id);
        if (value.trimmed() != value)
            return Fail(where + u"spaces around the text of "_qs + id);
        const QString key = id.toUpper();
        if (seen.contains(key))
            return Fail(where + id + u" is given twice (line "_qs + QString::number(seen.value(key)) + u")"_qs);
        seen.insert(key, int(n + 1));
        lines << line;
    }

    if (!QDir().mkpath(QFileInfo(output).absolutePath()))
        return Fail(output + u": cannot create its folder"_qs);
    QString error;
    if (!WriteTextFile(output, lines, &error))
        return Fail(output + u": "_qs + error);
    // Shipped texts hold no secret: every account that runs this build reads them.
    if (!QFile::setPermissions(output, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther))
        return Fail(output + u": cannot make it readable"_qs);
    return 0;
}
