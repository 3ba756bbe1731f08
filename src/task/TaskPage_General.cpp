/*
 * The widgets themselves hold the values being edited: Load or Seed fills them, and Store or
 * WriteLastUsed reads them back. ApplyEnabling derives what can be edited from the flags and the
 * chosen backup type, and may itself move the type back to full. Load and Seed do not call it, so
 * it has to run after them. ValidateCopies trusts the enabled states it leaves and may rewrite a
 * disabled count, which is why it belongs after ApplyEnabling and before Store. A change of the
 * name goes to the banner and out through NameChanged.
 */
#include "task/TaskPage_General.h"

#include "model/Conversions.h"
#include "model/Task.h"
#include "model/bmTranslator.h"
#include "task/LastUsedFile.h"
#include "ui/FormEnvironment.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLinearGradient>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>

using vw::ui::TControlKind;
using vw::ui::TControlSpec;

namespace {

// The first field of each row equals the object name its widget gets in the constructor, so the
// two must change together. The picture, the banner name and the ID label have no row, as their
// content is not fixed text.
const TControlSpec GeneralControls[] = {
    {"le_Name", TControlKind::Label, "84"},
    {"e_Name", TControlKind::Edit, "", "87", "Name"},
    {"cb_Disabled", TControlKind::CheckBox, "85", "86", "Disabled"},
    {"cb_IncludeSubdirs", TControlKind::CheckBox, "88", "89", "Include subdirectories"},
    {"cb_Separated", TControlKind::CheckBox, "90", "91", "Separated backups"},
    {"cb_Attributes", TControlKind::CheckBox, "92", "93", "Use attributes"},
    {"cb_ResetArchive", TControlKind::CheckBox, "362", "363", "Reset attributes"},
    {"gb_BackupType", TControlKind::Group, "94"},
    {"rb_Full", TControlKind::RadioButton, "95", "96", "Backup type=0"},
    {"rb_Incremental", TControlKind::RadioButton, "97", "98", "Backup type=1"},
    {"rb_Differential", TControlKind::RadioButton, "99", "100", "Backup type=2"},
    {"rb_Dummy", TControlKind::RadioButton, "101", "102", "Backup type=3"},
    {"l_FullCopies", TControlKind::Label, "103", "104"},
    {"e_FullCopies", TControlKind::Edit, "", "104", "Full copies to keep"},
    {"l_MakeFull", TControlKind::Label, "105", "106"},
    {"e_MakeFull", TControlKind::Edit, "", "106", "Make full backup"},
};

// Returns its argument so that a widget can be created and named inside the member initializer
// list.
template <class W>
W *named(W *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The size is only a starting point, as the label scales the picture to its own width. The
// gradient runs from the top left corner to the bottom right one.
QPixmap bannerPicture()
{
    QPixmap picture(480, 60);
    QPainter p(&picture);
    QLinearGradient g(0, 0, 480, 60);
    g.setColorAt(0, QColor(30, 70, 140));
    g.setColorAt(1, QColor(90, 150, 210));
    p.fillRect(picture.rect(), g);
    return picture;
}

} // namespace

std::span<const TControlSpec> TGeneralPage::Table()
{
    return GeneralControls;
}

// The banner name and the four radio buttons are created without a parent. They get one, and with
// it an owner, when they are added to the layouts of im_Task and gb_BackupType below.
TGeneralPage::TGeneralPage(TTaskEditorState &state, QWidget *parent)
    : TTaskPage(state, parent), im_Task(named(new QLabel(this), "im_Task")), l_Name(named(new QLabel, "l_Name")),
      l_Id(named(new QLabel(this), "l_Id")), le_Name(named(new QLabel(this), "le_Name")),
      e_Name(named(new QLineEdit(this), "e_Name")), cb_Disabled(named(new QCheckBox(this), "cb_Disabled")),
      cb_IncludeSubdirs(named(new QCheckBox(this), "cb_IncludeSubdirs")),
      cb_Separated(named(new QCheckBox(this), "cb_Separated")),
      cb_Attributes(named(new QCheckBox(this), "cb_Attributes")),
      cb_ResetArchive(named(new QCheckBox(this), "cb_ResetArchive")),
      gb_BackupType(named(new QGroupBox(this), "gb_BackupType")), rb_Full(named(new QRadioButton, "rb_Full")),
      rb_Incremental(named(new QRadioButton, "rb_Incremental")),
      rb_Differential(named(new QRadioButton, "rb_Differential")), rb_Dummy(named(new QRadioButton, "rb_Dummy")),
      l_FullCopies(named(new QLabel(this), "l_FullCopies")), e_FullCopies(named(new QLineEdit(this), "e_FullCopies")),
      l_MakeFull(named(new QLabel(this), "l_MakeFull")), e_MakeFull(named(new QLineEdit(this), "e_MakeFull"))
{
    // The banner: a stretched picture with the name, white and bold, in its middle.
    im_Task->setPixmap(bannerPicture());
    im_Task->setScaledContents(true);
    im_Task->setFixedHeight(60);
    // A label with a pixmap asks for at least the pixmap's width. This explicit minimum overrides
    // that, so the banner does not keep the page from getting narrower than 480 pixels.
    im_Task->setMinimumWidth(1);
    QFont bold = l_Name->font();
    bold.setBold(true);
    l_Name->setFont(bold);
    l_Name->setStyleSheet(u"color: white; background: transparent;"_qs);
    l_Name->setAlignment(Qt::AlignCenter);
    auto *banner = new QVBoxLayout(im_Task);
    banner->addWidget(l_Name, 0, Qt::AlignCenter);
    l_Id->setAlignment(Qt::AlignHCenter);
    l_Id->setTextInteractionFlags(Qt::TextSelectableByMouse);

    le_Name->setBuddy(e_Name);
    l_FullCopies->setBuddy(e_FullCopies);
    l_MakeFull->setBuddy(e_MakeFull);

    auto *types = new QVBoxLayout(gb_BackupType);
    // Being added here makes the buttons siblings in one group box, and sibling radio buttons
    // exclude each other. SetBackupType and ApplyEnabling count on that: they check one button and
    // never uncheck the others.
    for (QRadioButton *rb : {rb_Full, rb_Incremental, rb_Differential, rb_Dummy})
        types->addWidget(rb);
    // Exclusive buttons may all start unchecked, so one is chosen here to make the group show what
    // BackupType would return anyway.
    rb_Full->setChecked(true);

    auto *counts = new QGridLayout;
    counts->addWidget(l_FullCopies, 0, 0);
    counts->addWidget(e_FullCopies, 0, 1);
    counts->addWidget(l_MakeFull, 1, 0);
    counts->addWidget(e_MakeFull, 1, 1);
    counts->setColumnStretch(1, 1);

    auto *flags = new QVBoxLayout;
    for (QCheckBox *cb : {cb_Disabled, cb_IncludeSubdirs, cb_Separated, cb_Attributes, cb_ResetArchive})
        flags->addWidget(cb);
    flags->addStretch(1);

    auto *middle = new QHBoxLayout;
    middle->addLayout(flags, 1);
    middle->addWidget(gb_BackupType, 1);

    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(le_Name);
    nameRow->addWidget(e_Name, 1);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(im_Task);
    page->addWidget(l_Id);
    page->addLayout(nameRow);
    page->addLayout(middle);
    page->addLayout(counts);
    page->addStretch(1);

    // textChanged also fires for setText, so loading a task updates the banner without further
    // code. It does not fire when the new text equals the old one, so loading a task of the same
    // name emits no NameChanged.
    connect(e_Name, &QLineEdit::textChanged, this, [this](const QString &name) {
        l_Name->setText(name);
        emit NameChanged(name);
    });
    // clicked comes from the user and not from setChecked. This keeps ApplyEnabling from running
    // on half-filled controls during Load and Seed, and from calling itself when it checks
    // rb_Full.
    for (QAbstractButton *b : std::initializer_list<QAbstractButton *>{cb_Separated, cb_Attributes, rb_Full,
                                                                        rb_Incremental, rb_Differential, rb_Dummy})
        connect(b, &QAbstractButton::clicked, this, &TGeneralPage::ApplyEnabling);
}

// Full is the fallback and is not tested, so the result stays within 0 to 3 even if no button is
// checked.
int TGeneralPage::BackupType() const
{
    if (rb_Incremental->isChecked())
        return 1;
    if (rb_Differential->isChecked())
        return 2;
    if (rb_Dummy->isChecked())
        return 3;
    return 0;
}

// An unknown type is not preserved: loading 7 checks rb_Full, and a later Store writes 0.
void TGeneralPage::SetBackupType(int type)
{
    switch (type) {
    case 1: rb_Incremental->setChecked(true); break;
    case 2: rb_Differential->setChecked(true); break;
    case 3: rb_Dummy->setChecked(true); break;
    default: rb_Full->setChecked(true); break;
    }
}

void TGeneralPage::Load(const TTask &task)
{
    e_Name->setText(task.Name);
    cb_Disabled->setChecked(task.Disabled);
    cb_IncludeSubdirs->setChecked(task.IncludeSubdirectories);
    cb_Separated->setChecked(task.SeparatedBackups);
    cb_Attributes->setChecked(task.UseAttributes);
    cb_ResetArchive->setChecked(task.ResetAttributes);
    SetBackupType(task.BackupType);
    e_FullCopies->setText(IntToText(task.FullCopiesToKeep));
    e_MakeFull->setText(IntToText(task.MakeFullBackup));
}

// Works on any text in the count edits: one that is not a number is stored as 0 without a message.
// Telling the user about it is left to ValidateCopies, which must therefore run first.
void TGeneralPage::Store(TTask &task) const
{
    task.Name = e_Name->text();
    task.Disabled = cb_Disabled->isChecked();
    task.IncludeSubdirectories = cb_IncludeSubdirs->isChecked();
    task.SeparatedBackups = cb_Separated->isChecked();
    task.UseAttributes = cb_Attributes->isChecked();
    task.ResetAttributes = cb_ResetArchive->isChecked();
    task.BackupType = BackupType();
    task.FullCopiesToKeep = TextToIntDef(e_FullCopies->text(), 0);
    task.MakeFullBackup = TextToIntDef(e_MakeFull->text(), 0);
}

// The name is left alone, and a new task starts enabled whatever the last one was, since neither
// value is among the remembered ones. The keys must match those in WriteLastUsed.
void TGeneralPage::Seed(const TLastUsedFile &lastUsed)
{
    cb_Disabled->setChecked(false);
    cb_IncludeSubdirs->setChecked(lastUsed.Bool(u"Include subdirectories"_qs, true));
    cb_Separated->setChecked(lastUsed.Bool(u"Separate backups"_qs, true));
    cb_Attributes->setChecked(lastUsed.Bool(u"Use attributes"_qs, true));
    cb_ResetArchive->setChecked(lastUsed.Bool(u"Reset attributes"_qs, true));
    // A type outside 0 to 3 is taken as full.
    SetBackupType(lastUsed.Int(u"Backup type"_qs, 0));
    e_FullCopies->setText(lastUsed.TextOr(u"Full copies to keep"_qs, u"0"_qs));
    e_MakeFull->setText(lastUsed.TextOr(u"Make X full"_qs, u"0"_qs));
}

// The counts are kept as typed text and not as numbers, so Seed puts back exactly what the edits
// held.
void TGeneralPage::WriteLastUsed(TLastUsedFile &lastUsed) const
{
    lastUsed.SetBool(u"Include subdirectories"_qs, cb_IncludeSubdirs->isChecked());
    lastUsed.SetBool(u"Separate backups"_qs, cb_Separated->isChecked());
    lastUsed.SetBool(u"Use attributes"_qs, cb_Attributes->isChecked());
    lastUsed.SetBool(u"Reset attributes"_qs, cb_ResetArchive->isChecked());
    lastUsed.SetInt(u"Backup type"_qs, BackupType());
    lastUsed.SetText(u"Full copies to keep"_qs, e_FullCopies->text());
    lastUsed.SetText(u"Make X full"_qs, e_MakeFull->text());
}

// Differential needs the attributes flag. Incremental needs it only for separated backups: with
// both flags off it stays available, but with attributes off and separated on it is disabled.
void TGeneralPage::ApplyEnabling()
{
    const bool attributes = cb_Attributes->isChecked();
    const bool separated = cb_Separated->isChecked();
    rb_Differential->setEnabled(attributes);
    rb_Incremental->setEnabled(attributes || !separated);
    if (!attributes) {
        // A type that has just become unavailable must not stay chosen, or Store would save it.
        // This has to come before the partial test below, which would otherwise enable the
        // full-backup count for a type that is no longer selected.
        if (rb_Differential->isChecked() || (rb_Incremental->isChecked() && separated))
            rb_Full->setChecked(true);
    }
    l_FullCopies->setEnabled(separated);
    e_FullCopies->setEnabled(separated);
    const bool partial = rb_Incremental->isChecked() || rb_Differential->isChecked();
    l_MakeFull->setEnabled(partial);
    e_MakeFull->setEnabled(partial);
}

std::optional<vw::ui::TValidationFailure> TGeneralPage::ValidateCopies()
{
    // A number in a disabled edit is not the user's to fix: it takes its default silently.
    const TTranslator &texts = Forms::Texts();
    // With separated backups off, "abc" here becomes "0" and the check goes on. With them on, it
    // is returned as a failure together with the edit concerned, and the second count is not
    // looked at.
    if (!IsInteger(e_FullCopies->text())) {
        if (e_FullCopies->isEnabled())
            return vw::ui::TValidationFailure{texts.Message(72), 0, e_FullCopies};
        e_FullCopies->setText(u"0"_qs);
    }
    // This edit is enabled for incremental and differential only, so for a full or dummy backup a
    // bad text is replaced.
    if (!IsInteger(e_MakeFull->text())) {
        if (e_MakeFull->isEnabled())
            return vw::ui::TValidationFailure{texts.Message(73), 0, e_MakeFull};
        e_MakeFull->setText(u"0"_qs);
    }
    return std::nullopt;
}
