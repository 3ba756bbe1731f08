#pragma once
#include "task/TaskPage.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TKesBarW;

// Page 3 of the task editor: compression, splitting, archive password and comment, and the
// encryption of the backup.
class TArchivePage : public TTaskPage
{
    Q_OBJECT
public:
    explicit TArchivePage(TTaskEditorState &state, QWidget *parent = nullptr);

    static std::span<const vw::ui::TControlSpec> Table();
    std::span<const vw::ui::TControlSpec> Controls() const override { return Table(); }

    void Load(const TTask &task) override;
    void Store(TTask &task) const override;
    void Seed(const TLastUsedFile &lastUsed) override;
    void WriteLastUsed(TLastUsedFile &lastUsed) const override;
    void ApplyEnabling() override;

    // The custom split size is a number (a disabled edit takes its default silently); each
    // password in use is typed twice alike (the repetition is cleared when not).
    std::optional<vw::ui::TValidationFailure> ValidateSplitAndPasswords();
    // A key-file encryption needs its key.
    std::optional<vw::ui::TValidationFailure> ValidateKey() const;

    // Shows the quality of the passphrase in pb_Quality.
    void ShowQuality();
    // b_SelectKey: picks the public key file.
    void SelectKey();

    QGroupBox *gb_Compression;
    QLabel *l_CompressionMethod;
    QComboBox *cb_Compression;
    QLabel *l_Split;
    QComboBox *cb_Split;
    QLabel *l_Custom;
    QLineEdit *e_Custom;
    QCheckBox *cb_Protect;
    QLabel *l_Password;
    QLineEdit *e_Password;
    QLabel *l_PasswordRe;
    QLineEdit *e_PasswordRe;
    QLabel *l_Comment;
    QLineEdit *e_Comment;
    QGroupBox *gb_Encryption;
    QLabel *l_Encryption;
    QComboBox *cb_Encryption;
    QLabel *l_Passphrase;
    QLineEdit *e_Passphrase;
    QLabel *l_PassphraseRe;
    QLineEdit *e_PassphraseRe;
    QLabel *l_Quality;
    TKesBarW *pb_Quality;
    QLabel *l_Key;
    QLineEdit *e_Key;
    QPushButton *b_SelectKey;

private:
    // A list shows no entry for a stored value it does not hold; such a value is kept as it was.
    int m_loadedCompress = 0;
    int m_loadedSplit = 0;
    int m_loadedEncrypt = 0;
};
