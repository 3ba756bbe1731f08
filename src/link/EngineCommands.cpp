/*
 * Turns engine commands into comma texts and back, and keeps encoded commands in a queue guarded
 * by a mutex. The encoding nests: four texts make one item and a batch is a comma text of such
 * items, so decoding splits the batch first, then each item. The list from TakeAll has the form
 * EncodeCommandBatch expects.
 */
#include "link/EngineCommands.h"

#include "model/CommaText.h"

QString EncodeEngineCommand(const QString &word, const QString &p1, const QString &p2, const QString &p3)
{
    return ToCommaText({word, p1, p2, p3});
}

TEngineCommand DecodeEngineCommand(QStringView encoded)
{
    const QStringList parts = FromCommaText(encoded);
    TEngineCommand c;
    c.Word = parts.value(0);
    c.P1 = parts.value(1);
    c.P2 = parts.value(2);
    c.P3 = parts.value(3);
    return c;
}

QString EncodeCommandBatch(const QStringList &encodedCommands)
{
    return ToCommaText(encodedCommands);
}

QList<TEngineCommand> DecodeCommandBatch(QStringView batch)
{
    QList<TEngineCommand> out;
    for (const QString &item : FromCommaText(batch)) {
        if (!item.isEmpty())
            out.append(DecodeEngineCommand(item));
    }
    return out;
}

void TEngineCommandQueue::PostEngineCommand(const QString &word, const QString &p1, const QString &p2, const QString &p3)
{
    const QString encoded = EncodeEngineCommand(word, p1, p2, p3);
    QMutexLocker lock(&m_lock);
    m_items.append(encoded);
}

bool TEngineCommandQueue::IsEmpty() const
{
    QMutexLocker lock(&m_lock);
    return m_items.isEmpty();
}

QStringList TEngineCommandQueue::TakeAll()
{
    QMutexLocker lock(&m_lock);
    QStringList out;
    // Swapping with an empty list under the lock empties the queue in one step, so no command is
    // lost or taken twice.
    out.swap(m_items);
    return out;
}
