/*
 * Shows one backup record as label and value rows in a two-column list and opens file and folder
 * rows through the shell. The constructor builds the widgets without texts; the first show fills
 * in the captions, applies the saved geometry and builds the rows from the record. A row's image
 * also serves as its type: the open actions work only on a row with the file or folder image.
 * Closing goes through done(), which writes the geometry and column widths back to the UI
 * settings.
 */
#include "task/interface_Backup.h"

#include "model/CommaText.h"
#include "model/Conversions.h"
#include "model/FTPAddress.h"
#include "model/History.h"
#include "model/KesCommonW.h"
#include "model/UISettings.h"
#include "model/bmTranslator.h"
#include "ui/DisplayTexts.h"
#include "ui/FormEnvironment.h"
#include "ui/Images.h"
#include "ui/ListViewW.h"

#include <QCoreApplication>
#include <QMenu>
#include <QPointer>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Takes the kind that ParseLocationItem gives. A kind other than 0, 1 or 2 gets the label image,
// so its row is shown but CanOpenSelected refuses it.
int ImageOfKind(int kind)
{
    switch (kind) {
    case 0: return Tform_Backup::imgFile;
    case 1: return Tform_Backup::imgDir;
    case 2: return Tform_Backup::imgFtp;
    default: return Tform_Backup::imgLabel;
    }
}

} // namespace

Tform_Backup::Tform_Backup(const TBackup &record, QWidget *parent) : QDialog(parent), m_record(record)
{
    setObjectName(QStringLiteral("form_Backup"));
    setSizeGripEnabled(true);
    resize(426, 280);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    lv_Backup = new TListViewW(2, this);
    lv_Backup->setObjectName(QStringLiteral("lv_Backup"));
    lv_Backup->SetReportOnly(true);
    // The order of this list must match the img values of the class: rows pass them as image
    // numbers, and the two menu icons are taken from the same list.
    const QList<QIcon> images = vw::ui::MakeBackupImages();
    lv_Backup->SetImages(images, images);
    layout->addWidget(lv_Backup);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(6, 0, 6, 6);
    buttons->addStretch();
    b_Restore = new QPushButton(this);
    b_Restore->setObjectName(QStringLiteral("b_Restore"));
    buttons->addWidget(b_Restore);
    layout->addLayout(buttons);

    pop_Backup = new QMenu(this);
    pop_Backup->setObjectName(QStringLiteral("pop_Backup"));
    m_Open = pop_Backup->addAction(images.value(imgOpen), QString());
    m_Open->setObjectName(QStringLiteral("m_Open"));
    m_Open_Directory = pop_Backup->addAction(images.value(imgOpenDir), QString());
    m_Open_Directory->setObjectName(QStringLiteral("m_Open_Directory"));
    // Matches activating a row, which runs m_OpenClick as well.
    pop_Backup->setDefaultAction(m_Open);

    Forms::ApplySettings(this);
    if (const TUISettings *ui = Forms::UISettings())
        lv_Backup->SetGridLines(ui->ShowGrid);

    connect(b_Restore, &QPushButton::clicked, this, &Tform_Backup::RestoreRequested);
    connect(m_Open, &QAction::triggered, this, &Tform_Backup::m_OpenClick);
    connect(m_Open_Directory, &QAction::triggered, this, &Tform_Backup::m_Open_DirectoryClick);
    connect(lv_Backup, &TListViewW::RowActivated, this, &Tform_Backup::m_OpenClick);
    // The selection may have changed since the menu last opened, so both actions are set again
    // just before it pops up.
    connect(lv_Backup, &TListViewW::ContextMenuAt, this, [this](const QPoint &at) {
        const bool can = CanOpenSelected();
        m_Open->setEnabled(can);
        m_Open_Directory->setEnabled(can);
        pop_Backup->popup(at);
    });
}

Tform_Backup::~Tform_Backup() = default;

void Tform_Backup::showEvent(QShowEvent *event)
{
    // A window can be shown more than once; texts, geometry and rows are set only the first time,
    // and before the base class handles the event.
    if (m_firstShow) {
        m_firstShow = false;
        const TTranslator &tr = Forms::Texts();
        setWindowTitle(tr.InterfaceText(598));
        b_Restore->setText(tr.InterfaceText(871));
        lv_Backup->SetColumnCaptions({tr.InterfaceText(367), tr.InterfaceText(368)});
        m_Open->setText(tr.InterfaceText(608));
        m_Open_Directory->setText(tr.InterfaceText(609));
        if (const TUISettings *ui = Forms::UISettings()) {
            // StorePositions saves geometry(), the same frameless rectangle that setGeometry
            // takes, so the window does not creep by the width of its frame from one use to the
            // next.
            setGeometry(ui->BackupWindowLeft, ui->BackupWindowTop, ui->BackupWindowWidth, ui->BackupWindowHeight);
            lv_Backup->SetColumnWidth(0, ui->BackupWindowColumn0);
            lv_Backup->SetColumnWidth(1, ui->BackupWindowColumn1);
        }
        BuildRows();
    }
    QDialog::showEvent(event);
}

// Accepting, rejecting and closing a visible dialog all end here, so this one place is enough to
// save the layout. It is saved while the window still stands.
void Tform_Backup::done(int result)
{
    StorePositions();
    QDialog::done(result);
}

void Tform_Backup::StorePositions()
{
    TUISettings *ui = Forms::UISettings();
    // While m_firstShow is set, the window has only its constructor size, and storing that would
    // overwrite the user's saved layout. m_stored lets only the first close write.
    if (!ui || m_firstShow || m_stored)
        return;
    m_stored = true;
    const QRect g = geometry();
    ui->BackupWindowLeft = g.x();
    ui->BackupWindowTop = g.y();
    ui->BackupWindowWidth = g.width();
    ui->BackupWindowHeight = g.height();
    ui->BackupWindowColumn0 = lv_Backup->ColumnWidth(0);
    ui->BackupWindowColumn1 = lv_Backup->ColumnWidth(1);
}

void Tform_Backup::AddRow(const QString &label, const QString &value, int image)
{
    lv_Backup->AddRow({label, value}, image);
}

// Splits a comma text into location items and adds one row for each, all with the same label. An
// empty list adds no row.
void Tform_Backup::AddLocations(const QString &label, const QString &commaText)
{
    for (const QString &item : FromCommaText(commaText)) {
        int kind = 0;
        QString text;
        ParseLocationItem(item, kind, text);
        // An FTP item carries an encoded address, so it is parsed and shown by its display text;
        // other kinds show their text unchanged.
        if (kind == 2) {
            TFTPAddress address;
            address.ParseAddress(text);
            text = address.DisplayText();
        }
        AddRow(label, text, ImageOfKind(kind));
    }
}

void Tform_Backup::BuildRows()
{
    const TTranslator &tr = Forms::Texts();
    const TBackup &b = m_record;
    lv_Backup->Clear();
    AddRow(tr.InterfaceText(599), b.BackupID, imgLabel);
    AddRow(tr.InterfaceText(600), b.TaskID, imgLabel);
    AddRow(tr.InterfaceText(601), b.EngineText, imgLabel);
    AddLocations(tr.InterfaceText(602), b.Sources);
    int destinationKind = 0;
    QString destination;
    // Only the kind is needed from this call: it decides below how Files is read. The
    // destination's row comes from AddLocations.
    ParseLocationItem(b.Destination, destinationKind, destination);
    // AddLocations splits its argument, so the single destination is first written as a comma
    // text; a comma inside it then does not break it into two rows.
    AddLocations(tr.InterfaceText(603), ToCommaText({b.Destination}));
    AddRow(tr.Message(91), vw::ui::BackupTypeText(tr, b.BackupType), imgLabel);
    AddRow(tr.Message(100), vw::ui::ScheduleTypeText(tr, b.ScheduleType), imgLabel);
    AddRow(tr.Message(114), vw::ui::CompressionText(tr, b.Compression), imgLabel);
    AddRow(tr.Message(119), vw::ui::EncryptionText(tr, b.Encryption), imgLabel);
    // An uncompressed backup has no split row, so the rows after this point have no fixed index.
    if (b.Compression != 0)
        AddRow(tr.Message(116), vw::ui::SplitText(tr, b.Split), imgLabel);
    AddRow(tr.InterfaceText(604), vw::ui::YesNoText(tr, b.Parked), imgLabel);
    AddRow(tr.InterfaceText(605), vw::ui::DateTimeText(DoubleToDateTime(b.BackupTime), true), imgLabel);
    AddRow(tr.InterfaceText(606), vw::ui::DateTimeText(DoubleToDateTime(b.NextDueTime), true), imgLabel);
    const QString filesLabel = tr.InterfaceText(607);
    if (destinationKind == 2) {
        // Each entry is itself a list of the files of one part on the server.
        for (const QString &entry : FromCommaText(b.Files))
            for (const QString &item : FromCommaText(entry)) {
                int kind = 0;
                QString text;
                ParseLocationItem(item, kind, text);
                // The image is fixed and the parsed kind ignored: these files lie on the server,
                // and an item marked 0 or 1 must not become openable as a local path.
                AddRow(filesLabel, text, imgFtp);
            }
    } else {
        for (const QString &item : FromCommaText(b.Files)) {
            int kind = 0;
            QString text;
            ParseLocationItem(item, kind, text);
            AddRow(filesLabel, text, ImageOfKind(kind));
        }
    }
}

// Looks at the first selected row only and judges it by its image. Label rows and FTP rows give
// false, as does an empty selection.
bool Tform_Backup::CanOpenSelected() const
{
    const QList<int> rows = lv_Backup->SelectedRows();
    if (rows.isEmpty())
        return false;
    const int image = lv_Backup->RowImage(rows.first());
    return image == imgFile || image == imgDir;
}

void Tform_Backup::m_OpenClick()
{
    // Activating a row gets here without passing the menu's enabled state, so the check is
    // repeated. It also keeps first() from being called on an empty list.
    if (CanOpenSelected())
        OpenWithShell(lv_Backup->Text(lv_Backup->SelectedRows().first(), 1));
}

void Tform_Backup::m_Open_DirectoryClick()
{
    if (CanOpenSelected())
        OpenWithShell(vw::ui::FolderPart(lv_Backup->Text(lv_Backup->SelectedRows().first(), 1)));
}

// The desktop's handler may take its time: it is asked from a worker, and the answer comes
// back to this window if it is still open.
void Tform_Backup::OpenWithShell(const QString &target)
{
    // The target is captured by value because both functions run after this call has returned. The
    // worker makes its own TKesTools and so shares no object with the window.
    m_work.Start([target] { return TKesTools().OpenWithShell(LongPath(target), QString()); },
                 [this, target](int result) { emit Opened(target, result); });
}
