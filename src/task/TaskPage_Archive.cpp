#include "task/TaskPage_Archive.h"

#include "model/Conversions.h"
#include "model/KesCommonW.h"
#include "model/Task.h"
#include "model/TextFormat.h"
#include "model/bmConstants.h"
#include "model/bmTranslator.h"
#include "task/LastUsedFile.h"
#include "ui/FormEnvironment.h"
#include "ui/KesBarW.h"
#include "ui/KesDialogsW.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using vw::ui::TControlKind;
using vw::ui::TControlSpec;

namespace {

// The first column must match the object names given in the constructor. In a drop-down row the
// last column lists the entries in order, and the position in that list is what a task stores.
// Reordering entries therefore changes the meaning of saved tasks, and moving the twelfth split
// entry or the first two encryption entries also breaks the tests in ApplyEnabling.
const TControlSpec ArchiveControls[] = {
    {"gb_Compression", TControlKind::Group, "144"},
    {"l_CompressionMethod", TControlKind::Label, "146"},
    {"cb_Compression", TControlKind::DropDown, "", "", "Compress", "147,148,149"},
    {"l_Split", TControlKind::Label, "150"},
    {"cb_Split", TControlKind::DropDown, "", "", "Split", "151,152,153,154,155,156,157,158,159,160,161,162"},
    {"l_Custom", TControlKind::Label, "163", "164"},
    {"e_Custom", TControlKind::Edit, "", "164", "Split custom size"},
    {"cb_Protect", TControlKind::CheckBox, "165", "", "Protect archive"},
    {"l_Password", TControlKind::Label, "166"},
    {"e_Password", TControlKind::PasswordEdit, "", "", "Password"},
    {"l_PasswordRe", TControlKind::Label, "167"},
    {"e_PasswordRe", TControlKind::PasswordEdit},
    {"l_Comment", TControlKind::Label, "168", "169"},
    {"e_Comment", TControlKind::Edit, "", "169", "Archive comment"},
    {"gb_Encryption", TControlKind::Group, "145"},
    {"l_Encryption", TControlKind::Label, "170"},
    {"cb_Encryption", TControlKind::DropDown, "", "", "Encrypt", "171,172,175,174,176"},
    {"l_Passphrase", TControlKind::Label, "177"},
    {"e_Passphrase", TControlKind::PasswordEdit, "", "", "Passphrase"},
    {"l_PassphraseRe", TControlKind::Label, "178"},
    {"e_PassphraseRe", TControlKind::PasswordEdit},
    {"l_Quality", TControlKind::Label, "179"},
    {"pb_Quality", TControlKind::Bar},
    {"l_Key", TControlKind::Label, "180", "181"},
    {"e_Key", TControlKind::Edit, "", "181", "Public key"},
    {"b_SelectKey", TControlKind::Button, "", "182"},
};

// Hands the same pointer back, so that a widget can be created and named inside the member
// initialiser list.
template <class W>
W *named(W *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// An index of a drop-down list from the last-used file; one the list does not hold takes the default.
int indexIn(const QComboBox *box, int value, int def)
{
    // With the twelve split entries, 0 to 11 pass unchanged, while -1 and 12 give def. The list
    // must already be filled, since an empty one has count 0 and gives def for every value.
    return value >= 0 && value < box->count() ? value : def;
}

} // namespace

std::span<const TControlSpec> TArchivePage::Table()
{
    return ArchiveControls;
}

// Just the two group boxes get the page as parent at creation. The other widgets start without one
// and are taken over by the group boxes through the layouts below, so a new widget that is left
// out of a layout would have no owner and would not appear on the page.
TArchivePage::TArchivePage(TTaskEditorState &state, QWidget *parent)
    : TTaskPage(state, parent), gb_Compression(named(new QGroupBox(this), "gb_Compression")),
      l_CompressionMethod(named(new QLabel, "l_CompressionMethod")), cb_Compression(named(new QComboBox, "cb_Compression")),
      l_Split(named(new QLabel, "l_Split")), cb_Split(named(new QComboBox, "cb_Split")),
      l_Custom(named(new QLabel, "l_Custom")), e_Custom(named(new QLineEdit, "e_Custom")),
      cb_Protect(named(new QCheckBox, "cb_Protect")), l_Password(named(new QLabel, "l_Password")),
      e_Password(named(new QLineEdit, "e_Password")), l_PasswordRe(named(new QLabel, "l_PasswordRe")),
      e_PasswordRe(named(new QLineEdit, "e_PasswordRe")), l_Comment(named(new QLabel, "l_Comment")),
      e_Comment(named(new QLineEdit, "e_Comment")), gb_Encryption(named(new QGroupBox(this), "gb_Encryption")),
      l_Encryption(named(new QLabel, "l_Encryption")), cb_Encryption(named(new QComboBox, "cb_Encryption")),
      l_Passphrase(named(new QLabel, "l_Passphrase")), e_Passphrase(named(new QLineEdit, "e_Passphrase")),
      l_PassphraseRe(named(new QLabel, "l_PassphraseRe")), e_PassphraseRe(named(new QLineEdit, "e_PassphraseRe")),
      l_Quality(named(new QLabel, "l_Quality")), pb_Quality(named(new TKesBarW, "pb_Quality")),
      l_Key(named(new QLabel, "l_Key")), e_Key(named(new QLineEdit, "e_Key")),
      b_SelectKey(named(new QPushButton, "b_SelectKey"))
{
    for (QLineEdit *e : {e_Password, e_PasswordRe, e_Passphrase, e_PassphraseRe})
        e->setEchoMode(QLineEdit::Password);
    // The lists may be narrower than their longest entry; the open list shows it whole.
    for (QComboBox *box : {cb_Compression, cb_Split, cb_Encryption}) {
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(8);
    }
    b_SelectKey->setText(u"..."_qs);
    // Wide enough for one dot more than the caption plus 16 pixels. The fixed width leaves the
    // rest of the row to e_Key, which has the stretch.
    b_SelectKey->setFixedWidth(b_SelectKey->fontMetrics().horizontalAdvance(u"...."_qs) + 16);
    pb_Quality->SetColorScheme(TColorSchemeW::Red);
    pb_Quality->SetMin(0);
    pb_Quality->SetMax(100);
    // A shortcut letter in a label moves the focus to the label's buddy, so each input that has a
    // label of its own is paired here.
    l_CompressionMethod->setBuddy(cb_Compression);
    l_Split->setBuddy(cb_Split);
    l_Custom->setBuddy(e_Custom);
    l_Password->setBuddy(e_Password);
    l_PasswordRe->setBuddy(e_PasswordRe);
    l_Comment->setBuddy(e_Comment);
    l_Encryption->setBuddy(cb_Encryption);
    l_Passphrase->setBuddy(e_Passphrase);
    l_PassphraseRe->setBuddy(e_PassphraseRe);
    l_Key->setBuddy(e_Key);

    auto *compression = new QGridLayout(gb_Compression);
    compression->addWidget(l_CompressionMethod, 0, 0);
    compression->addWidget(cb_Compression, 0, 1);
    compression->addWidget(l_Split, 1, 0);
    compression->addWidget(cb_Split, 1, 1);
    compression->addWidget(l_Custom, 2, 0);
    compression->addWidget(e_Custom, 2, 1);
    compression->addWidget(cb_Protect, 3, 0, 1, 2);
    compression->addWidget(l_Password, 4, 0);
    compression->addWidget(e_Password, 4, 1);
    compression->addWidget(l_PasswordRe, 5, 0);
    compression->addWidget(e_PasswordRe, 5, 1);
    compression->addWidget(l_Comment, 6, 0);
    compression->addWidget(e_Comment, 6, 1);
    compression->setColumnStretch(1, 1);

    auto *keyRow = new QHBoxLayout;
    keyRow->addWidget(e_Key, 1);
    keyRow->addWidget(b_SelectKey);
    auto *encryption = new QGridLayout(gb_Encryption);
    encryption->addWidget(l_Encryption, 0, 0);
    encryption->addWidget(cb_Encryption, 0, 1);
    encryption->addWidget(l_Passphrase, 1, 0);
    encryption->addWidget(e_Passphrase, 1, 1);
    encryption->addWidget(l_PassphraseRe, 2, 0);
    encryption->addWidget(e_PassphraseRe, 2, 1);
    encryption->addWidget(l_Quality, 3, 0);
    encryption->addWidget(pb_Quality, 3, 1);
    encryption->addWidget(l_Key, 4, 0);
    // The key field and its button receive their parent at this step, when the row joins the
    // layout of gb_Encryption.
    encryption->addLayout(keyRow, 4, 1);
    encryption->setColumnStretch(1, 1);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(gb_Compression);
    page->addWidget(gb_Encryption);
    page->addStretch(1);

    // Until the window translates itself, the lists hold their entries by number.
    vw::ui::Translate(this, Table(), Forms::Texts());
    // This has to follow Translate, because index 0 cannot be selected in an empty list. It also
    // comes before the connections, so none of these calls runs ApplyEnabling.
    cb_Compression->setCurrentIndex(0);
    cb_Split->setCurrentIndex(0);
    cb_Encryption->setCurrentIndex(0);

    connect(cb_Compression, &QComboBox::currentIndexChanged, this, &TArchivePage::ApplyEnabling);
    connect(cb_Split, &QComboBox::currentIndexChanged, this, &TArchivePage::ApplyEnabling);
    connect(cb_Encryption, &QComboBox::currentIndexChanged, this, &TArchivePage::ApplyEnabling);
    connect(cb_Protect, &QCheckBox::toggled, this, &TArchivePage::ApplyEnabling);
    // textEdited reports typing but not setText, which is why Load and Seed call ShowQuality
    // themselves.
    connect(e_Passphrase, &QLineEdit::textEdited, this, &TArchivePage::ShowQuality);
    connect(b_SelectKey, &QPushButton::clicked, this, &TArchivePage::SelectKey);
}

// Fills the widgets from the task. Both fields of a password pair get the same text, so they agree
// until the user edits one. Where a list index or cb_Protect changes on the way, the connected
// signals run ApplyEnabling.
void TArchivePage::Load(const TTask &task)
{
    // Kept before the lists are set, because an index outside a list leaves it at -1 and the
    // number would be lost. Store falls back on these copies.
    m_loadedCompress = task.Compress;
    m_loadedSplit = task.Split;
    m_loadedEncrypt = task.Encrypt;
    cb_Compression->setCurrentIndex(task.Compress);
    cb_Split->setCurrentIndex(task.Split);
    e_Custom->setText(Int64ToText(task.SplitCustomSize));
    cb_Protect->setChecked(task.ProtectArchive);
    e_Password->setText(task.Password);
    e_PasswordRe->setText(task.Password);
    e_Comment->setText(task.ArchiveComment);
    cb_Encryption->setCurrentIndex(task.Encrypt);
    e_Passphrase->setText(task.Passphrase);
    e_PassphraseRe->setText(task.Passphrase);
    e_Key->setText(task.PublicKey);
    ShowQuality();
}

// Writes the fields whether they are enabled or not, so a password stays in the task after
// protection is switched off. Of each password pair the first field is the one stored.
void TArchivePage::Store(TTask &task) const
{
    // If a task holds 7 for the three-entry compression list, Load leaves the index at -1 and 7 is
    // written back here. Once the user picks the third entry, the index is 2 and 2 is written
    // instead.
    const auto index = [](const QComboBox *box, int loaded) {
        return box->currentIndex() >= 0 ? box->currentIndex() : loaded;
    };
    task.Compress = index(cb_Compression, m_loadedCompress);
    task.Split = index(cb_Split, m_loadedSplit);
    // The fallback 2147483647 is the same number that Seed offers as the default size; keep the
    // two in step.
    task.SplitCustomSize = TextToInt64Def(e_Custom->text(), 2147483647);
    task.ProtectArchive = cb_Protect->isChecked();
    task.Password = e_Password->text();
    task.ArchiveComment = e_Comment->text();
    task.Encrypt = index(cb_Encryption, m_loadedEncrypt);
    task.Passphrase = e_Passphrase->text();
    task.PublicKey = e_Key->text();
}

// Fills the page from the last-used settings. Each index passes through indexIn, so a list always
// ends on a real entry and Store does not need the values remembered by Load. The keys must stay
// the same as those in WriteLastUsed.
void TArchivePage::Seed(const TLastUsedFile &lastUsed)
{
    cb_Compression->setCurrentIndex(indexIn(cb_Compression, lastUsed.Int(u"Compression"_qs, 0), 0));
    cb_Split->setCurrentIndex(indexIn(cb_Split, lastUsed.Int(u"Split"_qs, 0), 0));
    const QString password = lastUsed.Secret(u"Compression password"_qs);
    e_Password->setText(password);
    e_PasswordRe->setText(password);
    e_Custom->setText(lastUsed.TextOr(u"Custom split size"_qs, u"2147483647"_qs));
    cb_Protect->setChecked(lastUsed.Bool(u"Protect archive"_qs, false));
    // The default comment is built from message 629 and the product title.
    e_Comment->setText(lastUsed.TextOr(u"Archive comment"_qs,
                                       FormatMessage(Forms::Texts(), 629, QString::fromUtf16(bm::ProductTitle))));
    cb_Encryption->setCurrentIndex(indexIn(cb_Encryption, lastUsed.Int(u"Encryption type"_qs, 0), 0));
    const QString passphrase = lastUsed.Secret(u"Passphrase"_qs);
    e_Passphrase->setText(passphrase);
    e_PassphraseRe->setText(passphrase);
    e_Key->setText(lastUsed.Text(u"Public key"_qs));
    ShowQuality();
}

void TArchivePage::WriteLastUsed(TLastUsedFile &lastUsed) const
{
    // The index can be -1 here if the loaded task held a value outside the list. Seed turns such a
    // -1 into entry 0 when it reads the file back.
    lastUsed.SetInt(u"Compression"_qs, cb_Compression->currentIndex());
    lastUsed.SetInt(u"Split"_qs, cb_Split->currentIndex());
    lastUsed.SetSecret(u"Compression password"_qs, e_Password->text());
    lastUsed.SetText(u"Custom split size"_qs, e_Custom->text());
    lastUsed.SetBool(u"Protect archive"_qs, cb_Protect->isChecked());
    lastUsed.SetText(u"Archive comment"_qs, e_Comment->text());
    lastUsed.SetInt(u"Encryption type"_qs, cb_Encryption->currentIndex());
    lastUsed.SetSecret(u"Passphrase"_qs, e_Passphrase->text());
    lastUsed.SetText(u"Public key"_qs, e_Key->text());
}

// Works out every enabled state afresh from the current values, so it can be called at any time
// and in any order.
void TArchivePage::ApplyEnabling()
{
    // An index of -1, for a stored value the list does not hold, counts as compressed, so the
    // dependent fields stay usable.
    const bool compressed = cb_Compression->currentIndex() != 0;
    for (QWidget *w : std::initializer_list<QWidget *>{l_Split, cb_Split, cb_Protect, l_Comment, e_Comment})
        w->setEnabled(compressed);
    // Index 11 is the twelfth and last split entry. With compression at 0 the custom size stays
    // disabled even if that entry is selected.
    const bool custom = compressed && cb_Split->currentIndex() == 11;
    l_Custom->setEnabled(custom);
    e_Custom->setEnabled(custom);
    const bool protect = compressed && cb_Protect->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{l_Password, e_Password, l_PasswordRe, e_PasswordRe})
        w->setEnabled(protect);
    const int encryption = cb_Encryption->currentIndex();
    // Entry 0 enables neither group and entry 1 the public key alone. Entries 2 to 4 enable the
    // passphrase fields, and so does -1 for a value the list does not hold.
    const bool passphrase = encryption != 0 && encryption != 1;
    for (QWidget *w : std::initializer_list<QWidget *>{l_Passphrase, e_Passphrase, l_PassphraseRe, e_PassphraseRe,
                                                        l_Quality, pb_Quality})
        w->setEnabled(passphrase);
    for (QWidget *w : std::initializer_list<QWidget *>{l_Key, e_Key, b_SelectKey})
        w->setEnabled(encryption == 1);
}

void TArchivePage::ShowQuality()
{
    const int score = PassphraseQuality(e_Passphrase->text());
    pb_Quality->SetPosition(score);
    // A score of 32 is still red, 33 to 66 is yellow, and 67 or more is green.
    pb_Quality->SetColorScheme(score <= 32 ? TColorSchemeW::Red
                               : score <= 66 ? TColorSchemeW::Yellow
                                             : TColorSchemeW::Green);
}

void TArchivePage::SelectKey()
{
    const TTranslator &texts = Forms::Texts();
    TFileDialogW dialog;
    dialog.Mode = TFileDialogW::Open;
    dialog.Title = texts.Message(28);
    dialog.DefaultExt = u"pub"_qs;
    // Each filter is a caption and a mask separated by a bar, and the filters are joined by a
    // further bar.
    dialog.Filter = texts.Message(26) + u" (*.pub)|*.pub|"_qs + texts.Message(27) + u" (*.*)|*.*"_qs;
    dialog.FilterIndex = 1;
    dialog.ResolveLinks = m_state.ResolveLinks;
    QStringList files;
    // If the dialog is cancelled or returns no file, the key already in the field stays.
    if (FileDialogW(this, dialog, files) && !files.isEmpty())
        e_Key->setText(files.first());
}

std::optional<vw::ui::TValidationFailure> TArchivePage::ValidateSplitAndPasswords()
{
    const TTranslator &texts = Forms::Texts();
    if (!IsInteger64(e_Custom->text())) {
        if (e_Custom->isEnabled())
            return vw::ui::TValidationFailure{texts.Message(77), 3, e_Custom};
        e_Custom->setText(u"2147483647"_qs);
    }
    if (e_Password->isEnabled() && e_Password->text() != e_PasswordRe->text()) {
        e_PasswordRe->clear();
        return vw::ui::TValidationFailure{texts.Message(78), 3, e_Password};
    }
    if (e_Passphrase->isEnabled() && e_Passphrase->text() != e_PassphraseRe->text()) {
        e_PassphraseRe->clear();
        return vw::ui::TValidationFailure{texts.Message(79), 3, e_Passphrase};
    }
    return std::nullopt;
}

std::optional<vw::ui::TValidationFailure> TArchivePage::ValidateKey() const
{
    if (cb_Encryption->currentIndex() == 1 && e_Key->text().trimmed().isEmpty())
        return vw::ui::TValidationFailure{Forms::Texts().Message(81), 3, e_Key};
    return std::nullopt;
}
