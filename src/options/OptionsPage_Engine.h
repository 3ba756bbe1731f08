#pragma once
#include "options/OptionsPages.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;

namespace vw::options {

inline constexpr int FtpPageIndex = 3;
inline constexpr int VisualsPageIndex = 5;
inline constexpr int FunctionalityPageIndex = 6;
inline constexpr int AdvancedPageIndex = 8;
inline constexpr int CompressionPageIndex = 9;

// Edit and Delete of a list work on a selection.
void ApplyListButtons(QListWidget *list, QWidget *edit, QWidget *remove);

// The FTP page: the speed limit and the extensions sent as text.
class TFtpPage : public TOptionsPage
{
    Q_OBJECT
public:
    explicit TFtpPage(QWidget *parent = nullptr);

    void ApplyEnabling();
    // A speed that is not a number fails while the limit is on; switched off, the text is
    // reset without a word and the check fails once, quietly, on the page shown.
    std::optional<vw::ui::TValidationFailure> Validate(int shownPage);

    QCheckBox *cb_Limit;
    QLabel *l_Speed;
    QLineEdit *e_Speed;
    QListWidget *lb_ASCII;
    QPushButton *b_ASCIIAdd;
    QPushButton *b_ASCIIEdit;
    QPushButton *b_ASCIIDelete;
};

// The Appearance page: what the interface shows, its fonts and the hint colour.
class TVisualsPage : public TOptionsPage
{
    Q_OBJECT
public:
    explicit TVisualsPage(QWidget *parent = nullptr);

    // The hint pause is a number.
    std::optional<vw::ui::TValidationFailure> Validate() const;

    QCheckBox *cb_WarnInstances;
    QCheckBox *cb_XPStyles;
    QPushButton *p_FontUI;
    QPushButton *p_FontLog;
    TColorSwatch *pb_HintColor;
    QLineEdit *e_HintPause;
};

// The Functionality page: the sound at the end and the backups missed while off.
class TFunctionalityPage : public TOptionsPage
{
    Q_OBJECT
public:
    explicit TFunctionalityPage(QWidget *parent = nullptr);

    void ApplyEnabling();

    QCheckBox *cb_PlaySound;
    QLabel *l_Sound;
    QLineEdit *e_Sound;
    QPushButton *b_BrowseSound;
    QCheckBox *cb_RunOld;
    QCheckBox *cb_RunDontAsk;
};

// The Advanced page: time-outs, the date format of archive names and the copy buffer.
class TAdvancedSettingsPage : public TOptionsPage
{
    Q_OBJECT
public:
    explicit TAdvancedSettingsPage(QWidget *parent = nullptr);

    // Numbers where numbers are due, a date format that formats.
    std::optional<vw::ui::TValidationFailure> Validate() const;

    QLineEdit *e_TCPRead;
    QLineEdit *e_TCPConnection;
    QLineEdit *e_DTFormat;
    QLineEdit *e_CopyBuffer;
};

// The Compression page: the archive formats' levels, the extensions stored as they are and
// the recovery data, whose external file needs some recovery data.
class TCompressionPage : public TOptionsPage
{
    Q_OBJECT
public:
    explicit TCompressionPage(QWidget *parent = nullptr);

    void ApplyEnabling();
    // The two levels' captions carry their values.
    void UpdateTrackLabels();

    QListWidget *lb_Uncompressed;
    QPushButton *b_UncompressedAdd;
    QPushButton *b_UncompressedEdit;
    QPushButton *b_UncompressedDelete;
    QLabel *l_ZipLevel;
    QSlider *tb_ZipLevel;
    QComboBox *cb_SQXDictionary;
    QLabel *l_SQLRecovery;
    QSlider *tb_SQXRecoveryData;
    QCheckBox *cb_SQXExternal;
};

} // namespace vw::options
