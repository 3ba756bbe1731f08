/*
 * Gives controls their translated texts by walking a table of object names, and reads the shown
 * texts back. Each setter and its matching getter test the same widget types, so support for a new
 * type has to be added to both.
 */
#include "ui/ControlTable.h"

#include "model/bmTranslator.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>

namespace vw::ui {

QString InterfaceText(const TTranslator &texts, const char *id)
{
    return texts.InterfaceText(QString::fromLatin1(id));
}

namespace {

// An object of another type is left unchanged without any report.
void SetCaption(QObject *o, const QString &text)
{
    if (auto *l = qobject_cast<QLabel *>(o))
        l->setText(text);
    else if (auto *b = qobject_cast<QAbstractButton *>(o))
        b->setText(text);
    else if (auto *g = qobject_cast<QGroupBox *>(o))
        g->setTitle(text);
    else if (auto *a = qobject_cast<QAction *>(o))
        a->setText(text);
}

void SetHint(QObject *o, const QString &text)
{
    if (auto *w = qobject_cast<QWidget *>(o))
        w->setToolTip(text);
    else if (auto *a = qobject_cast<QAction *>(o))
        a->setToolTip(text);
}

void FillEntries(QComboBox *box, const char *entries, const TTranslator &texts)
{
    // The index is saved because clearing loses it and adding to an empty box selects the first
    // entry. With index 2, three new entries keep it and two give -1, no selection. Signals are
    // blocked so that refilling does not look like a user's choice.
    const int index = box->currentIndex();
    const QSignalBlocker block(box);
    box->clear();
    for (const QString &id : QString::fromLatin1(entries).split(u',', Qt::SkipEmptyParts))
        box->addItem(texts.InterfaceText(id.trimmed()));
    box->setCurrentIndex(index < box->count() ? index : -1);
}

} // namespace

void Translate(QObject *root, std::span<const TControlSpec> table, const TTranslator &texts)
{
    for (const TControlSpec &c : table) {
        const QString name = QString::fromLatin1(c.Name);
        // findChild searches descendants only, so the root is compared separately.
        QObject *o = root->objectName() == name ? root : root->findChild<QObject *>(name);
        if (!o)
            continue;
        // An empty id leaves the present text alone. The pointers themselves must not be null.
        if (*c.Caption)
            SetCaption(o, InterfaceText(texts, c.Caption));
        if (*c.Hint)
            SetHint(o, InterfaceText(texts, c.Hint));
        if (*c.Entries)
            if (auto *box = qobject_cast<QComboBox *>(o))
                FillEntries(box, c.Entries, texts);
    }
}

QString CaptionOf(const QObject *o)
{
    if (auto *l = qobject_cast<const QLabel *>(o))
        return l->text();
    if (auto *b = qobject_cast<const QAbstractButton *>(o))
        return b->text();
    if (auto *g = qobject_cast<const QGroupBox *>(o))
        return g->title();
    if (auto *a = qobject_cast<const QAction *>(o))
        return a->text();
    return {};
}

QString HintOf(const QObject *o)
{
    if (auto *w = qobject_cast<const QWidget *>(o))
        return w->toolTip();
    if (auto *a = qobject_cast<const QAction *>(o))
        return a->toolTip();
    return {};
}

} // namespace vw::ui
