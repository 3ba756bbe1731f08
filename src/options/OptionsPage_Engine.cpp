/*
 * Implements five pages of the options dialog: FTP, Appearance, Functionality, Advanced and
 * Compression. The constructors bind the member pointers to named widgets and, where controls
 * depend on each other, connect signals to ApplyEnabling, which derives the enabled states from
 * the current widget values. Validate returns nothing when the page is in order, otherwise the
 * first failure with its message, page index and the field at fault; the FTP page also has a quiet
 * failure without message or field. No settings are loaded or stored here, so code that fills the
 * widgets has to refresh the dependent states itself.
 */
#include "options/OptionsPage_Engine.h"

#include "model/Conversions.h"
#include "model/KesCommonW.h"
#include "model/TextFormat.h"
#include "model/bmTranslator.h"
#include "ui/FormEnvironment.h"
#include "ui/OwnerDrawList.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>

using vw::ui::TValidationFailure;

namespace vw::options {

void ApplyListButtons(QListWidget *list, QWidget *edit, QWidget *remove)
{
    // Called after selection changes and also from ApplyEnabling, so an emptied list or a cleared
    // selection switches both buttons off.
    const bool selected = !list->selectedItems().isEmpty();
    edit->setEnabled(selected);
    remove->setEnabled(selected);
    // The plain lists scroll as wide as their widest entry by themselves.
    if (auto *owner = qobject_cast<vw::ui::TOwnerDrawList *>(list))
        owner->UpdateScrollExtent();
}

// ---- FTP --------------------------------------------------------------------------------------

TFtpPage::TFtpPage(QWidget *parent) : TOptionsPage(FtpPageIndex, parent)
{
    // The member pointers have no initial value, so each must be bound before a connect or
    // ApplyEnabling uses it.
    Bind(cb_Limit, "cb_Limit");
    Bind(l_Speed, "l_Speed");
    Bind(e_Speed, "e_Speed");
    Bind(lb_ASCII, "lb_ASCII");
    Bind(b_ASCIIAdd, "b_ASCIIAdd");
    Bind(b_ASCIIEdit, "b_ASCIIEdit");
    Bind(b_ASCIIDelete, "b_ASCIIDelete");
    // The clicked signal comes from the user, not from setChecked(). After setting the box in
    // code, call ApplyEnabling directly.
    connect(cb_Limit, &QCheckBox::clicked, this, &TFtpPage::ApplyEnabling);
    connect(lb_ASCII, &QListWidget::itemSelectionChanged, this, &TFtpPage::ApplyEnabling);
}

void TFtpPage::ApplyEnabling()
{
    const bool on = cb_Limit->isChecked();
    l_Speed->setEnabled(on);
    e_Speed->setEnabled(on);
    ApplyListButtons(lb_ASCII, b_ASCIIEdit, b_ASCIIDelete);
}

std::optional<TValidationFailure> TFtpPage::Validate(int shownPage)
{
    if (IsInteger(e_Speed->text()))
        return std::nullopt;
    // The field's enabled state decides, not the check box, so ApplyEnabling must have run since
    // the last change of cb_Limit.
    if (e_Speed->isEnabled())
        return TValidationFailure{Forms::Texts().Message(415), Index(), e_Speed};
    // The user cannot correct a disabled field, so it gets a valid number. With "abc" and the
    // limit off, this call fails with an empty message and no field to focus; the next call finds
    // 28672 and passes.
    e_Speed->setText(u"28672"_qs);
    return TValidationFailure{QString(), shownPage, nullptr};
}

// ---- Appearance -------------------------------------------------------------------------------

TVisualsPage::TVisualsPage(QWidget *parent) : TOptionsPage(VisualsPageIndex, parent)
{
    Bind(cb_WarnInstances, "cb_WarnInstances");
    Bind(cb_XPStyles, "cb_XPStyles");
    Bind(p_FontUI, "p_FontUI");
    Bind(p_FontLog, "p_FontLog");
    Bind(pb_HintColor, "pb_HintColor");
    Bind(e_HintPause, "e_HintPause");
}

std::optional<TValidationFailure> TVisualsPage::Validate() const
{
    if (!IsInteger(e_HintPause->text()))
        return TValidationFailure{Forms::Texts().Message(133), Index(), e_HintPause};
    return std::nullopt;
}

// ---- Functionality ----------------------------------------------------------------------------

TFunctionalityPage::TFunctionalityPage(QWidget *parent) : TOptionsPage(FunctionalityPageIndex, parent)
{
    Bind(cb_PlaySound, "cb_PlaySound");
    Bind(l_Sound, "l_Sound");
    Bind(e_Sound, "e_Sound");
    Bind(b_BrowseSound, "b_BrowseSound");
    Bind(cb_RunOld, "cb_RunOld");
    Bind(cb_RunDontAsk, "cb_RunDontAsk");
    connect(cb_PlaySound, &QCheckBox::clicked, this, &TFunctionalityPage::ApplyEnabling);
    connect(cb_RunOld, &QCheckBox::clicked, this, &TFunctionalityPage::ApplyEnabling);
}

void TFunctionalityPage::ApplyEnabling()
{
    const bool sound = cb_PlaySound->isChecked();
    l_Sound->setEnabled(sound);
    e_Sound->setEnabled(sound);
    b_BrowseSound->setEnabled(sound);
    // This choice depends on cb_RunOld alone, whatever the sound setting is.
    cb_RunDontAsk->setEnabled(cb_RunOld->isChecked());
}

// ---- Advanced ---------------------------------------------------------------------------------

TAdvancedSettingsPage::TAdvancedSettingsPage(QWidget *parent) : TOptionsPage(AdvancedPageIndex, parent)
{
    Bind(e_TCPRead, "e_TCPRead");
    Bind(e_TCPConnection, "e_TCPConnection");
    Bind(e_DTFormat, "e_DTFormat");
    Bind(e_CopyBuffer, "e_CopyBuffer");
}

std::optional<TValidationFailure> TAdvancedSettingsPage::Validate() const
{
    const TTranslator &texts = Forms::Texts();
    // Both time-outs share one message, so the widget in the result is what tells them apart. The
    // read time-out is reported first if both are wrong.
    for (QLineEdit *edit : {e_TCPRead, e_TCPConnection})
        if (!IsInteger(edit->text()))
            return TValidationFailure{texts.Message(148), Index(), edit};
    if (!IsValidDateTimeFormat(e_DTFormat->text()))
        return TValidationFailure{texts.Message(238), Index(), e_DTFormat};
    if (!IsInteger(e_CopyBuffer->text()))
        return TValidationFailure{texts.Message(248), Index(), e_CopyBuffer};
    return std::nullopt;
}

// ---- Compression ------------------------------------------------------------------------------

TCompressionPage::TCompressionPage(QWidget *parent) : TOptionsPage(CompressionPageIndex, parent)
{
    Bind(lb_Uncompressed, "lb_Uncompressed");
    Bind(b_UncompressedAdd, "b_UncompressedAdd");
    Bind(b_UncompressedEdit, "b_UncompressedEdit");
    Bind(b_UncompressedDelete, "b_UncompressedDelete");
    Bind(l_ZipLevel, "l_ZipLevel");
    Bind(tb_ZipLevel, "tb_ZipLevel");
    Bind(cb_SQXDictionary, "cb_SQXDictionary");
    Bind(l_SQLRecovery, "l_SQLRecovery");
    Bind(tb_SQXRecoveryData, "tb_SQXRecoveryData");
    Bind(cb_SQXExternal, "cb_SQXExternal");
    // Adds eight entries by doubling: 32, 64, 128 and so on up to 4096 KB. Counted from 0, added
    // entry n stands for 32 * 2^n KB, so entry 3 is 256 KB.
    for (int kb = 32; kb <= 4096; kb *= 2)
        cb_SQXDictionary->addItem(QStringLiteral("%1 KB").arg(kb));
    // The ranges are set before the connects, so a value clamped by them does not call the
    // handlers. Later, valueChanged is emitted for changes made in code too, but not when the new
    // value equals the old one; the captions then need a direct UpdateTrackLabels call.
    tb_ZipLevel->setRange(0, 9);
    tb_SQXRecoveryData->setRange(0, 5);
    connect(tb_ZipLevel, &QSlider::valueChanged, this, &TCompressionPage::UpdateTrackLabels);
    // This slider drives a caption and also the external file box, which is enabled from value 1
    // upwards.
    connect(tb_SQXRecoveryData, &QSlider::valueChanged, this, [this] {
        UpdateTrackLabels();
        ApplyEnabling();
    });
    connect(lb_Uncompressed, &QListWidget::itemSelectionChanged, this, &TCompressionPage::ApplyEnabling);
}

void TCompressionPage::ApplyEnabling()
{
    cb_SQXExternal->setEnabled(tb_SQXRecoveryData->value() > 0);
    ApplyListButtons(lb_Uncompressed, b_UncompressedEdit, b_UncompressedDelete);
}

void TCompressionPage::UpdateTrackLabels()
{
    l_ZipLevel->setText(FormatInterfaceText(Forms::Texts(), 515, tb_ZipLevel->value()));
    l_SQLRecovery->setText(FormatInterfaceText(Forms::Texts(), 540, tb_SQXRecoveryData->value()));
}

} // namespace vw::options
