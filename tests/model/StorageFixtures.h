#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

// Fixtures of tests/data/storage are written by hand as UTF-8 text, one file line per line. The
// program's file holds the same lines as UTF-16 LE with FF FE and CR LF after every line.
inline QStringList fixtureLines(const QString &name)
{
    QFile f(QStringLiteral(VW_TEST_DATA_DIR "/storage/") + name);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

inline QByteArray linesToBytes(const QStringList &lines)
{
    QByteArray out("\xFF\xFE", 2);
    for (const QString &line : lines) {
        for (const QChar c : QString(line + QStringLiteral("\r\n"))) {
            out.append(char(c.unicode() & 0xFF));
            out.append(char(c.unicode() >> 8));
        }
    }
    return out;
}

inline QByteArray fixtureBytes(const QString &name)
{
    const QStringList lines = fixtureLines(name);
    return lines.isEmpty() ? QByteArray() : linesToBytes(lines);
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

#include "platform/NamedMutex.h"

#include <thread>

// True when another thread can take the named mutex at once: nobody in this process holds it.
inline bool mutexIsFree(const QString &name)
{
    bool free = false;
    std::thread t([&] {
        vw::platform::TNamedMutex m(name);
        free = m.tryLock(0);
        if (free)
            m.unlock();
    });
    t.join();
    return free;
}
