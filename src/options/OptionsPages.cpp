#include "options/OptionsPages.h"

#include "model/CommaText.h"
#include "model/Conversions.h"
#include "model/Settings.h"
#include "model/UISettings.h"
#include "ui/OwnerDrawList.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTimeEdit>

using vw::ui::TControlKind;
using vw::ui::TControlSpec;

namespace vw::options {

namespace {

using K = TControlKind;

// Row order is layout: a label takes the edit or drop-down after it onto its line, and a group
// owns the rows up to the next group, so ungrouped controls must stand before the first one. Rows
// without a field, such as cb_Languages and cb_Autostart, are skipped by Load and Store and must
// be handled elsewhere if they are to hold a value.
const TControlSpec GeneralControls[] = {
    {"l_HotKey", K::Label, "69"},
    {"cb_HotKey", K::DropDown, "", "71", "U|Hot key"},
    {"l_Temp", K::Label, "430"},
    {"e_Temp", K::Edit, "", "431", "E|Temporary directory"},
    {"b_Browse", K::Button, "", "182"},
    {"l_Language", K::Label, "34"},
    {"cb_Languages", K::DropDown, "", "41"},
    {"cb_Autocheck", K::CheckBox, "628", "629", "E|Automatically check for new versions"},
    {"gb_Autostart", K::Group, "27"},
    {"l_AutostartApp", K::Label, "28"},
    {"cb_Autostart", K::DropDown, "", "38", "", "29,30,31"},
    {"gb_Service", K::Group, "634"},
    {"cb_AutostartInterface", K::CheckBox, "32", "39"},
    {"b_SStart", K::Button, "635", "636"},
    {"b_SStop", K::Button, "637", "638"},
    {"b_SInstall", K::Button, "639", "640"},
    {"b_SUninstall", K::Button, "641", "642"},
    {"b_SLogon", K::Button, "643", "644"},
};

// The field of dt_TimeToMail holds a date and time as a number, of which the picker edits only the
// time of day.
const TControlSpec LogControls[] = {
    {"cb_Log", K::CheckBox, "35", "42", "E|Log"},
    {"cb_LogErrorsOnly", K::CheckBox, "36", "43", "E|Log errors only"},
    {"cb_LogVerbose", K::CheckBox, "37", "44", "E|Log verbose"},
    {"cb_LogRealTime", K::CheckBox, "45", "46", "E|Log real time"},
    {"cb_MailLog", K::CheckBox, "380", "381", "E|Mail log"},
    {"l_CheckSMTP", K::Label, "392"},
    {"cb_MailAfterBackup", K::CheckBox, "382", "383", "E|Mail after backup"},
    {"cb_MailScheduled", K::CheckBox, "720", "721", "E|Mail scheduled"},
    {"l_TimeToMail", K::Label, "390"},
    {"dt_TimeToMail", K::TimePicker, "", "391", "E|Mail time"},
    {"cb_MailAsAttachment", K::CheckBox, "384", "385", "E|Mail as attachment"},
    {"cb_MailIfErrors", K::CheckBox, "386", "387", "E|Mail if errors only"},
    {"cb_DeleteOnMail", K::CheckBox, "388", "389", "E|Delete log on mail"},
};

const TControlSpec SmtpControls[] = {
    {"l_SMTPActivate", K::Label, "425"},
    {"l_SMTPSenderName", K::Label, "393"},
    {"e_SMTPSenderName", K::Edit, "", "394", "E|SMTP Sender"},
    {"l_SMTPSenderAddress", K::Label, "395"},
    {"e_SMTPSendersAddress", K::Edit, "", "396", "E|SMTP Sender Address"},
    {"l_SMTPServerHost", K::Label, "397"},
    {"e_SMTPServerHost", K::Edit, "", "398", "E|SMTP Host"},
    {"l_SMTPPort", K::Label, "399"},
    {"e_SMTPPort", K::Edit, "", "400", "E|SMTP Port|25"},
    {"l_SMTPSubject", K::Label, "401"},
    {"e_SMTPSubject", K::Edit, "", "402", "E|SMTP Subject"},
    {"l_SMTPTo", K::Label, "403"},
    {"lb_SMTPTo", K::List, "", "404", "E|SMTP Destinatary"},
    {"b_SMTPAdd", K::Button, "407", "408"},
    {"b_SMTPEdit", K::Button, "409", "410"},
    {"b_SMTPDelete", K::Button, "411", "412"},
    {"cb_SMTPLogOn", K::CheckBox, "405", "406", "E|SMTP Authentication"},
    {"l_SMTPID", K::Label, "413"},
    {"e_SMTPID", K::Edit, "", "414", "E|SMTP ID"},
    {"l_SMTPPasssword", K::Label, "415"},
    {"e_SMTPPassword", K::PasswordEdit, "", "416", "E|SMTP Password"},
    {"cb_SMTPPipeLine", K::CheckBox, "417", "418", "E|SMTP Pipeline"},
    {"cb_SMTPUseEhlo", K::CheckBox, "419", "420", "E|SMTP Use Ehlo"},
    {"l_SMTPHeloName", K::Label, "421"},
    {"e_SMTPHeloName", K::Edit, "", "422", "E|SMTP Helo Name"},
    {"l_SMTPRoot", K::Label, "845"},
    {"e_SMTPRoot", K::Edit, "", "846", "E|SMTP Root certificate"},
    {"b_SMTPBrowseRoot", K::Button, "", "847"},
    {"b_SMTPTest", K::Button, "423", "424"},
};

// The three buttons must follow lb_ASCII directly, because the list collects the buttons after it
// into a column at its side.
const TControlSpec FtpControls[] = {
    {"cb_Limit", K::CheckBox, "551", "552", "E|Limit FTP speed"},
    {"l_Speed", K::Label, "553"},
    {"e_Speed", K::Edit, "", "554", "E|Max FTP speed|28672"},
    {"l_ASCII", K::Label, "555"},
    {"lb_ASCII", K::List, "", "556", "E|FTP ASCII extensions"},
    {"b_ASCIIAdd", K::Button, "109", "610"},
    {"b_ASCIIEdit", K::Button, "111", "611"},
    {"b_ASCIIDelete", K::Button, "113", "612"},
};

// Only e_Password is tied to a setting. The second entry, e_PasswordRe, has no field, so Load does
// not fill it and Store does not compare the two.
const TControlSpec SecurityControls[] = {
    {"cb_ProtectUI", K::CheckBox, "51", "52", "E|Protect UI"},
    {"l_Password", K::Label, "47"},
    {"e_Password", K::PasswordEdit, "", "48", "E|Password"},
    {"l_PasswordRe", K::Label, "49"},
    {"e_PasswordRe", K::PasswordEdit, "", "50"},
    {"cb_ProtectMainWindow", K::CheckBox, "53", "54", "E|Protect main window"},
    {"cb_ClearPasswordCache", K::CheckBox, "55", "56", "E|Clear password cache"},
};

// Create tests the name pb_HintColor and the prefix "p_" of the two font buttons, so these names
// decide how the widgets look. The three have no field, so their colour and fonts do not pass
// through Load and Store.
const TControlSpec VisualsControls[] = {
    {"cb_WarnInstances", K::CheckBox, "33", "40"},
    {"cb_ShowWelcome", K::CheckBox, "57", "58", "U|Show welcome screen"},
    {"cb_ShowHints", K::CheckBox, "59", "60", "U|Show hints"},
    {"cb_XPStyles", K::CheckBox, "61", "62"},
    {"p_FontUI", K::Button, "63", "64"},
    {"p_FontLog", K::Button, "65", "66"},
    {"cb_ConfrmClose", K::CheckBox, "67", "68", "U|Confirm Close"},
    {"cb_ShowIcons", K::CheckBox, "72", "73", "U|Show icons in tabs"},
    {"cb_ShowPercent", K::CheckBox, "440", "441", "U|Show percent"},
    {"pb_HintColor", K::Button, "374", "375"},
    {"l_HintPause", K::Label, "376"},
    {"e_HintPause", K::Edit, "", "377", "U|Hint hide time|5000"},
    {"cb_ClearLogTab", K::CheckBox, "478", "479", "U|Clear log tab when a backup begins"},
    {"cb_AutoLog", K::CheckBox, "691", "692", "U|Automatically show the log file"},
    {"cb_ForceInternalHelp", K::CheckBox, "582", "583", "U|Force internal help"},
    {"cb_NavigateInternally", K::CheckBox, "584", "585", "U|Navigate internally"},
    {"cb_ShowGrid", K::CheckBox, "728", "729", "U|Show grid"},
};

// This page mixes both stores: "E|" keys go to TSettings, "U|" keys to TUISettings. It opens with
// seven check boxes, one short of the eight that switch a run to two columns.
const TControlSpec FunctionalityControls[] = {
    {"cb_SaveAdvanced", K::CheckBox, "202", "203", "U|Save advanced settings"},
    {"cb_DeferenceLinks", K::CheckBox, "249", "250", "U|Deference links"},
    {"cb_UNC", K::CheckBox, "360", "361", "U|Automatically convert paths to UNC"},
    {"cb_Calculate", K::CheckBox, "378", "379", "U|Calculate size"},
    {"cb_ShowBackupHint", K::CheckBox, "432", "433", "U|Show backup hints"},
    {"cb_ShowDialogEnd", K::CheckBox, "434", "435", "U|Show a dialog when a backup is done"},
    {"cb_PlaySound", K::CheckBox, "436", "437", "U|Play sound"},
    {"l_Sound", K::Label, "438"},
    {"e_Sound", K::Edit, "", "439", "U|File to play"},
    {"b_BrowseSound", K::Button, "", "182"},
    {"cb_ShutdownKill", K::CheckBox, "615", "616", "E|Kill when shutting down"},
    {"cb_RunOld", K::CheckBox, "630", "631", "E|Run old backups"},
    {"cb_RunDontAsk", K::CheckBox, "632", "633", "E|Run old backups without asking"},
    {"cb_ConfirmRun", K::CheckBox, "564", "565", "U|Confirm run"},
    {"cb_ConfirmAbort", K::CheckBox, "566", "567", "U|Confirm abort"},
};

// Fourteen check boxes in one run, which the constructor lays out as two columns of seven.
const TControlSpec EngineControls[] = {
    {"cb_ShowExactPercent", K::CheckBox, "442", "443", "E|Show exact percent"},
    {"cb_UseCurrentDesktop", K::CheckBox, "444", "445", "E|Use current desktop"},
    {"cb_ForceFirstFull", K::CheckBox, "447", "448", "E|Force first full"},
    {"cb_UseAlternativeMethods", K::CheckBox, "455", "456", "E|Use alternative methods"},
    {"cb_UseShell", K::CheckBox, "457", "458", "E|Use shell functions only"},
    {"cb_LowPriority", K::CheckBox, "459", "460", "E|Low priority"},
    {"cb_CheckCRCNoComp", K::CheckBox, "464", "465", "E|Check non compressed CRC"},
    {"cb_CopyAttributes", K::CheckBox, "466", "467", "E|Copy attributes"},
    {"cb_CopyTimeStamps", K::CheckBox, "468", "469", "E|Copy timestamps"},
    {"cb_CopyNTFS", K::CheckBox, "470", "471", "E|Copy NTFS permissions"},
    {"cb_ParkFirst", K::CheckBox, "472", "473", "E|Park first backup"},
    {"cb_DeleteEmpty", K::CheckBox, "474", "475", "E|Delete empty folders"},
    {"cb_AlwaysCreate", K::CheckBox, "476", "477", "E|Always create destination folder"},
    {"cb_PropagateMasks", K::CheckBox, "725", "726", "E|Propagate masks"},
};

// l_Warning comes last, with no control after it, so it stays a wrapped label on its own line.
const TControlSpec AdvancedControls[] = {
    {"l_TCPRead", K::Label, "426"},
    {"e_TCPRead", K::Edit, "", "427", "E|Read timeout|10000"},
    {"l_TCPConnection", K::Label, "428"},
    {"e_TCPConnection", K::Edit, "", "429", "E|Connection timeout|10000"},
    {"l_DTFormat", K::Label, "449"},
    {"e_DTFormat", K::Edit, "", "450", "E|Date/Time format"},
    {"cb_DoNotSeparateDate", K::CheckBox, "451", "452", "E|Do not separate datetime"},
    {"cb_DoNotUseSpaces", K::CheckBox, "453", "454", "E|Do not use spaces"},
    {"l_CopyBuffer", K::Label, "462"},
    {"e_CopyBuffer", K::Edit, "", "463", "E|Copy buffer|49152"},
    {"cb_Pipes", K::CheckBox, "730", "731", "E|Use pipes"},
    {"l_Warning", K::Label, "732"},
};

// Three groups put this page in two columns: gb_Compression on the left, gb_Zip and gb_Sqx on the
// right. Removing one group would bring it back to a single column.
const TControlSpec ZipControls[] = {
    {"gb_Compression", K::Group, "511"},
    {"cb_CompressionAbsolute", K::CheckBox, "512", "513", "E|Absolute paths"},
    {"cb_CompTaskName", K::CheckBox, "517", "518", "E|Use task names in archive names"},
    {"cb_CompCRC", K::CheckBox, "519", "520", "E|Check the CRC for compressed archives"},
    {"cb_CompOEM", K::CheckBox, "523", "524", "E|Use OEM file names in archives"},
    {"l_NonCompressed", K::Label, "530"},
    {"lb_Uncompressed", K::List, "", "531", "E|Uncompressed extensions"},
    {"b_UncompressedAdd", K::Button, "109", "610"},
    {"b_UncompressedEdit", K::Button, "111", "611"},
    {"b_UncompressedDelete", K::Button, "113", "612"},
    {"gb_Zip", K::Group, "514"},
    {"l_ZipLevel", K::Label, "515"},
    {"tb_ZipLevel", K::Bar, "", "516", "E|Zip compression level"},
    {"cb_ZipAdvancedNaming", K::CheckBox, "521", "522", "E|Zip advanced naming"},
    {"l_Zip64", K::Label, "525"},
    {"cb_Zip64", K::DropDown, "", "529", "E|Use Zip64", "526,527,528"},
    {"gb_Sqx", K::Group, "532"},
    {"l_SQXDictionary", K::Label, "533"},
    {"cb_SQXDictionary", K::DropDown, "", "534", "E|SQX dictionary"},
    {"l_SQXCompression", K::Label, "535"},
    {"cb_SQXLevel", K::DropDown, "", "541", "E|SQX level", "536,537,538,539"},
    {"l_SQLRecovery", K::Label, "540"},
    {"tb_SQXRecoveryData", K::Bar, "", "542", "E|SQX recovery"},
    {"cb_SQXSolidArchives", K::CheckBox, "543", "544", "E|SQX solid archives"},
    {"cb_SQXExternal", K::CheckBox, "545", "546", "E|SQX external recovery file"},
    {"cb_SQXExe", K::CheckBox, "547", "548", "E|SQX exe compression"},
    {"cb_SQXMultimedia", K::CheckBox, "549", "550", "E|SQX multimedia compression"},
};

// A control that sits beside the label before it.
bool BesideLabel(K kind)
{
    // A list is left out on purpose of layout: its label falls through to a line of its own above
    // it.
    return kind == K::Edit || kind == K::PasswordEdit || kind == K::DropDown || kind == K::TimePicker ||
           kind == K::Bar;
}

} // namespace

// The spans point into constant arrays that live as long as the program, so a page may keep its
// span. The case numbers are the page numbers callers pass; an unknown page gives an empty span
// and so a page without controls.
std::span<const TControlSpec> OptionsPageTable(int page)
{
    switch (page) {
    case 0: return GeneralControls;
    case 1: return LogControls;
    case 2: return SmtpControls;
    case 3: return FtpControls;
    case 4: return SecurityControls;
    case 5: return VisualsControls;
    case 6: return FunctionalityControls;
    case 7: return EngineControls;
    case 8: return AdvancedControls;
    case 9: return ZipControls;
    default: return {};
    }
}

// Splits a table field into store, key and default: "E|SMTP Port|25" gives Engine true, Key "SMTP
// Port" and Fallback 25, while "U|Hot key" gives Engine false and Fallback 0. An empty field or
// another prefix returns before Valid is set, and callers skip such rows. A key cannot contain
// "|", since that would split it.
TOptionsField ParseOptionsField(const char *field)
{
    TOptionsField f;
    const QStringList parts = QString::fromLatin1(field).split(u'|');
    if (parts.size() < 2 || (parts[0] != u"E"_qs && parts[0] != u"U"_qs))
        return f;
    f.Engine = parts[0] == u"E"_qs;
    f.Key = parts[1];
    f.Fallback = parts.size() > 2 ? parts[2].toInt() : 0;
    f.Valid = true;
    return f;
}

// The settings list expands to one comparison per entry, and the first matching key returns
// through its getter. The variant keeps the getter's type, which Load and Store test to tell
// numbers from text. An unknown key gives an invalid variant.
QVariant EngineValue(const TSettings &settings, const QString &key)
{
#define VW_GET(kind, name, k, initial)                                                      \
    if (key == QLatin1String(k))                                                            \
        return QVariant::fromValue(settings.Get##name());
    VW_ENGINE_SETTINGS(VW_GET)
#undef VW_GET
    return {};
}

// value<T>() converts to the type of the setting and yields a default-constructed T when it
// cannot, so the caller should pass a variant that fits. An unknown key changes nothing.
void SetEngineValue(TSettings &settings, const QString &key, const QVariant &value)
{
#define VW_SET(kind, name, k, initial)                                                      \
    if (key == QLatin1String(k)) {                                                          \
        settings.Set##name(value.value<VW_SETTING_TYPE_##kind>());                          \
        return;                                                                             \
    }
    VW_ENGINE_SETTINGS(VW_SET)
#undef VW_SET
}

// Works like EngineValue, but the list entries name plain members of TUISettings, which are read
// directly.
QVariant InterfaceValue(const TUISettings &ui, const QString &key)
{
#define VW_GET(kind, name, k, initial)                                                      \
    if (key == QLatin1String(k))                                                            \
        return QVariant::fromValue(ui.name);
    VW_UI_SETTINGS(VW_GET)
#undef VW_GET
    return {};
}

// The counterpart of InterfaceValue: the matching member is assigned after conversion to its
// declared type, and an unknown key is ignored.
void SetInterfaceValue(TUISettings &ui, const QString &key, const QVariant &value)
{
#define VW_SET(kind, name, k, initial)                                                      \
    if (key == QLatin1String(k)) {                                                          \
        ui.name = value.value<VW_UI_TYPE_##kind>();                                         \
        return;                                                                             \
    }
    VW_UI_SETTINGS(VW_SET)
#undef VW_SET
}

// ---- colour swatch ------------------------------------------------------------------------

TColorSwatch::TColorSwatch(QWidget *parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void TColorSwatch::SetColor(const QColor &color)
{
    m_color = color;
    // Only schedules a repaint; the new colour appears once the event loop delivers the paint
    // event.
    update();
}

QSize TColorSwatch::sizeHint() const
{
    // The caption is centred, so the extra space is 12 pixels at each side and 6 above and below:
    // a caption 40 wide and 16 high asks for 64 by 28.
    return {fontMetrics().horizontalAdvance(text()) + 24, fontMetrics().height() + 12};
}

void TColorSwatch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    p.setBrush(m_color);
    // A one-pixel outline reaches one pixel beyond the given width and height, so without the
    // adjustment the right and bottom edges would be clipped.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(isEnabled() ? Qt::black : Qt::gray);
    p.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus()) {
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        // Without this the focus frame would be filled with the colour and cover the caption just
        // drawn.
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(2, 2, -3, -3));
    }
}

// ---- page ---------------------------------------------------------------------------------

QWidget *TOptionsPage::Create(const TControlSpec &control)
{
    // Makes the widget for one row without placing it or setting its caption; the constructor does
    // the placing. Some rows get a special widget by name instead of by kind.
    const QString name = QString::fromLatin1(control.Name);
    QWidget *w = nullptr;
    switch (control.Kind) {
    case K::Label:
    case K::LinkLabel: {
        auto *l = new QLabel(this);
        l->setWordWrap(true);
        w = l;
        break;
    }
    case K::Edit:
        w = new QLineEdit(this);
        break;
    case K::PasswordEdit: {
        auto *e = new QLineEdit(this);
        e->setEchoMode(QLineEdit::Password);
        // Character 42 is the asterisk, shown in place of each typed character.
        e->setStyleSheet(u"QLineEdit { lineedit-password-character: 42; }"_qs);
        w = e;
        break;
    }
    case K::CheckBox:
        w = new QCheckBox(this);
        break;
    case K::RadioButton:
        w = new QCheckBox(this);
        break;
    case K::Group:
        w = new QGroupBox(this);
        break;
    case K::DropDown:
        w = new QComboBox(this);
        break;
    case K::Button:
        // The caption of this button is painted on the colour itself, which a plain push button
        // would not do.
        if (name == u"pb_HintColor"_qs) {
            w = new TColorSwatch(this);
        } else {
            auto *b = new QPushButton(this);
            if (name.startsWith(u"p_"_qs)) // a font panel: shows its caption in its font
                b->setMinimumHeight(44);
            w = b;
        }
        break;
    case K::List:
        if (name == u"lb_SMTPTo"_qs) {
            w = new vw::ui::TOwnerDrawList(25, 24, true, this);
        } else {
            auto *list = new QListWidget(this);
            // Several entries can be selected at once, so code acting on the selection must expect
            // more than one.
            list->setSelectionMode(QAbstractItemView::ExtendedSelection);
            w = list;
        }
        break;
    case K::TimePicker: {
        auto *t = new QTimeEdit(this);
        t->setDisplayFormat(u"HH:mm:ss"_qs);
        w = t;
        break;
    }
    case K::DatePicker:
        w = new QDateEdit(this);
        break;
    case K::Bar: {
        auto *s = new QSlider(Qt::Horizontal, this);
        s->setTickPosition(QSlider::TicksBelow);
        s->setPageStep(1);
        w = s;
        break;
    }
    case K::MenuEntry:
        // The only kind without a widget. The constructor does not test for null, so a page table
        // must not contain such a row.
        return nullptr;
    }
    // Load and Store find the widget by this name, so names must be unique within a table; a
    // duplicate would leave the second widget unused by both.
    w->setObjectName(name);
    return w;
}

TOptionsPage::TOptionsPage(std::span<const TControlSpec> table, QWidget *parent) : QWidget(parent), m_table(table)
{
    for (const TControlSpec &c : table)
        m_widgets << Create(c);
    const QList<QWidget *> &widgets = m_widgets;

    auto *page = new QVBoxLayout(this);
    int groups = 0;
    for (const TControlSpec &c : table)
        groups += c.Kind == K::Group;
    // More than two groups: the first on the left, the others on the right.
    const bool twoColumns = groups > 2;
    QVBoxLayout *left = nullptr, *right = nullptr;
    if (twoColumns) {
        auto *columns = new QHBoxLayout;
        left = new QVBoxLayout;
        right = new QVBoxLayout;
        columns->addLayout(left, 1);
        columns->addLayout(right, 1);
        page->addLayout(columns, 1);
    }

    QVBoxLayout *target = page;
    int groupIndex = 0;
    const int n = int(table.size());
    for (int i = 0; i < n; ++i) {
        const TControlSpec &c = table[i];
        QWidget *w = widgets[i];
        auto kindAt = [&](int j) { return j < n ? table[j].Kind : K::MenuEntry; };
        if (c.Kind == K::Group) {
            auto *box = static_cast<QGroupBox *>(w);
            QVBoxLayout *holder = !twoColumns ? page : (groupIndex == 0 ? left : right);
            holder->addWidget(box);
            target = new QVBoxLayout(box);
            ++groupIndex;
            continue;
        }
        if (c.Kind == K::Label && BesideLabel(kindAt(i + 1))) {
            auto *row = new QHBoxLayout;
            auto *label = static_cast<QLabel *>(w);
            // A drop-down keeps the width of its longest entry; its label wraps when the row is short.
            label->setWordWrap(kindAt(i + 1) == K::DropDown);
            label->setBuddy(widgets[i + 1]);
            row->addWidget(label);
            row->addWidget(widgets[i + 1], 1);
            i += 1;
            // Buttons without a caption ("...") go beside the edit.
            while (kindAt(i + 1) == K::Button && !*table[i + 1].Caption) {
                widgets[i + 1]->setFixedWidth(32);
                qobject_cast<QPushButton *>(widgets[i + 1])->setText(u"..."_qs);
                row->addWidget(widgets[i + 1]);
                ++i;
            }
            target->addLayout(row);
            continue;
        }
        if (c.Kind == K::List) {
            auto *row = new QHBoxLayout;
            row->addWidget(w, 1);
            auto *buttons = new QVBoxLayout;
            while (kindAt(i + 1) == K::Button) {
                buttons->addWidget(widgets[i + 1]);
                ++i;
            }
            buttons->addStretch(1);
            row->addLayout(buttons);
            target->addLayout(row, 1);
            continue;
        }
        if (c.Kind == K::Button) {
            auto *row = new QHBoxLayout;
            row->addWidget(w);
            while (kindAt(i + 1) == K::Button) {
                row->addWidget(widgets[i + 1]);
                ++i;
            }
            row->addStretch(1);
            target->addLayout(row);
            continue;
        }
        if (c.Kind == K::CheckBox) {
            // A long run of check boxes takes two columns.
            int end = i;
            while (kindAt(end) == K::CheckBox)
                ++end;
            if (end - i >= 8) {
                auto *grid = new QGridLayout;
                const int half = (end - i + 1) / 2;
                for (int j = i; j < end; ++j)
                    grid->addWidget(widgets[j], (j - i) % half, (j - i) / half);
                target->addLayout(grid);
                i = end - 1;
                continue;
            }
        }
        target->addWidget(w);
    }
    if (twoColumns) {
        left->addStretch(1);
        right->addStretch(1);
    } else {
        page->addStretch(1);
    }
}

TOptionsPage::TOptionsPage(int index, QWidget *parent) : TOptionsPage(OptionsPageTable(index), parent)
{
    m_index = index;
}

QWidget *TOptionsPage::WidgetOf(const char *name) const
{
    for (qsizetype i = 0; i < qsizetype(m_table.size()); ++i)
        if (qstrcmp(m_table[i].Name, name) == 0)
            return m_widgets.value(i);
    return nullptr;
}

// Copies the settings into the widgets. The actual widget type, not the row's kind, picks the
// conversion, and a row whose widget is not found matches no branch and is skipped.
void TOptionsPage::Load(const TSettings &settings, const TUISettings &ui)
{
    for (const TControlSpec &c : m_table) {
        const TOptionsField f = ParseOptionsField(c.Field);
        if (!f.Valid)
            continue;
        const QVariant v = f.Engine ? EngineValue(settings, f.Key) : InterfaceValue(ui, f.Key);
        // The search covers all descendants, which matters because controls inside a group are
        // children of its box, not of the page.
        QObject *o = findChild<QObject *>(QString::fromLatin1(c.Name));
        if (auto *cb = qobject_cast<QCheckBox *>(o)) {
            cb->setChecked(v.toBool());
        } else if (auto *e = qobject_cast<QLineEdit *>(o)) {
            e->setText(v.typeId() == QMetaType::Int ? IntToText(v.toInt()) : v.toString());
        } else if (auto *box = qobject_cast<QComboBox *>(o)) {
            const int index = v.toInt();
            // Drop-downs must have their entries before Load runs: with none, count() is 0 and
            // even index 0 becomes -1. Store then leaves such a setting as it is.
            box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
        } else if (auto *slider = qobject_cast<QSlider *>(o)) {
            // A slider clamps to its range, which is 0 to 99 unless changed and is not set here.
            // The range must therefore be set before Load, or Store would write back the clamped
            // value.
            slider->setValue(v.toInt());
        } else if (auto *list = qobject_cast<QListWidget *>(o)) {
            list->clear();
            list->addItems(FromCommaText(v.toString()));
        } else if (auto *time = qobject_cast<QTimeEdit *>(o)) {
            const QDateTime dt = DoubleToDateTime(v.toDouble());
            // A stored number that gives no valid date shows as midnight.
            time->setTime(dt.isValid() ? dt.time() : QTime(0, 0));
        }
    }
}

// The reverse of Load, going through the same rows. Both settings objects are changed row by row,
// with no check across fields, so any validation must happen before the call.
void TOptionsPage::Store(TSettings &settings, TUISettings &ui) const
{
    for (const TControlSpec &c : m_table) {
        const TOptionsField f = ParseOptionsField(c.Field);
        if (!f.Valid)
            continue;
        // The present value is needed first: its type decides whether a number or text is written,
        // and the time picker takes its date from it.
        const QVariant old = f.Engine ? EngineValue(settings, f.Key) : InterfaceValue(ui, f.Key);
        QVariant v;
        QObject *o = findChild<QObject *>(QString::fromLatin1(c.Name));
        if (auto *cb = qobject_cast<QCheckBox *>(o)) {
            // Some check boxes edit a numeric setting, which gets 1 or 0 and loses any other value
            // it held.
            v = old.typeId() == QMetaType::Int ? QVariant(cb->isChecked() ? 1 : 0) : QVariant(cb->isChecked());
        } else if (auto *e = qobject_cast<QLineEdit *>(o)) {
            // A numeric setting passes the default from its field, such as 25 for the port; a text
            // setting takes the input unchanged.
            v = old.typeId() == QMetaType::Int ? QVariant(TextToIntDef(e->text(), f.Fallback)) : QVariant(e->text());
        } else if (auto *box = qobject_cast<QComboBox *>(o)) {
            if (box->currentIndex() < 0)
                continue; // no entry chosen: the setting keeps its value
            // The position is what gets stored, so reordering the entries of a drop-down changes
            // the meaning of saved settings.
            v = box->currentIndex();
        } else if (auto *slider = qobject_cast<QSlider *>(o)) {
            v = slider->value();
        } else if (auto *list = qobject_cast<QListWidget *>(o)) {
            QStringList items;
            for (int r = 0; r < list->count(); ++r)
                items << list->item(r)->text();
            // Keeps the order of the entries; Load splits the same format again.
            v = ToCommaText(items);
        } else if (auto *time = qobject_cast<QTimeEdit *>(o)) {
            // The picker edits the time of day; the stored date stays.
            QDateTime dt = DoubleToDateTime(old.toDouble());
            // With no usable stored date, today's is taken, so the result is a full date and time.
            if (!dt.isValid())
                dt = QDateTime::currentDateTime();
            dt.setTime(time->time());
            v = DateTimeToDouble(dt);
        } else {
            continue;
        }
        if (f.Engine)
            SetEngineValue(settings, f.Key, v);
        else
            SetInterfaceValue(ui, f.Key, v);
    }
}

} // namespace vw::options
