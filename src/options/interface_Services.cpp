#include "options/interface_Services.h"

#include "model/ProgramFolder.h"
#include "model/UISettings.h"
#include "model/bmTranslator.h"
#include "options/ServiceList.h"
#include "ui/FormEnvironment.h"
#include "ui/ListViewW.h"

#include <QEvent>
#include <QItemSelectionModel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

Tform_Services::Tform_Services(QWidget *parent)
    : QDialog(parent)
    , lv_Services(new TListViewW(3, this))
    , b_OK(new QPushButton)
    , b_Cancel(new QPushButton)
    , Tag(Forms::NoMarker)
    , m_buttonBar(new QWidget(this))
{
    setObjectName(u"form_Services"_qs);
    lv_Services->setObjectName(u"lv_Services"_qs);
    b_OK->setObjectName(u"b_OK"_qs);
    b_Cancel->setObjectName(u"b_Cancel"_qs);
    // The bar has no layout, so its buttons stay where PlaceButtons puts them.
    b_OK->setParent(m_buttonBar);
    b_Cancel->setParent(m_buttonBar);
    b_OK->setDefault(true);
    b_OK->setAutoDefault(true);
    // Otherwise Cancel would become the default button on taking the focus, and Enter would no
    // longer mean OK.
    b_Cancel->setAutoDefault(false);

    Forms::ApplySettings(this);
    const TUISettings *ui = Forms::UISettings();
    lv_Services->SetReportOnly(true);
    lv_Services->SetImages(MakeStateImages(), MakeStateImages());
    lv_Services->SetShowImages(!ui || ui->ShowIconsInTabs);
    lv_Services->SetGridLines(ui && ui->ShowGrid);
    lv_Services->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto *outer = new QVBoxLayout(this);
    outer->addWidget(lv_Services, 1);
    outer->addWidget(m_buttonBar);
    m_buttonBar->installEventFilter(this);
    setSizeGripEnabled(true);
    setMinimumSize(260, 160);

    connect(lv_Services->SelectionModel(), &QItemSelectionModel::selectionChanged, this, &Tform_Services::UpdateOk);
    connect(lv_Services, &TListViewW::SelectionClicked, this, &Tform_Services::UpdateOk);
    // Activating a row does not go through the OK button's enabled state, so b_OKClick checks the
    // selection itself.
    connect(lv_Services, &TListViewW::RowActivated, this, &Tform_Services::b_OKClick);
    connect(b_OK, &QPushButton::clicked, this, &Tform_Services::b_OKClick);
    connect(b_Cancel, &QPushButton::clicked, this, &Tform_Services::reject);
}

QList<QIcon> Tform_Services::MakeStateImages()
{
    // A green play sign, a red square, two amber bars, a grey question mark.
    QList<QIcon> images;
    // The index is the image number Fill passes to AddRow, so the order of the list must follow
    // the img constants. A further constant needs a higher bound and its own case.
    for (int i = 0; i < 4; ++i) {
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        switch (i) {
        case imgRunning: {
            p.setPen(QPen(QColor(30, 110, 50), 1));
            p.setBrush(QColor(70, 190, 90));
            const QPointF play[] = {{4, 2.5}, {13.5, 8}, {4, 13.5}};
            p.drawPolygon(play, 3);
            break;
        }
        case imgStopped:
            p.setPen(QPen(QColor(140, 20, 20), 1));
            p.setBrush(QColor(210, 40, 40));
            p.drawRect(QRectF(3.5, 3.5, 9, 9));
            break;
        case imgPaused:
            p.setPen(QPen(QColor(150, 100, 10), 1));
            p.setBrush(QColor(235, 170, 40));
            // The bars cover x from 3.5 to 7 and from 9 to 12.5, so the gap is centred on 8, the
            // middle of the image.
            p.drawRect(QRectF(3.5, 3, 3.5, 10));
            p.drawRect(QRectF(9, 3, 3.5, 10));
            break;
        default:
            p.setPen(QPen(QColor(90, 90, 90), 1));
            p.setBrush(QColor(170, 170, 170));
            p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
            p.setPen(Qt::white);
            QFont f = p.font();
            f.setPixelSize(11);
            f.setBold(true);
            p.setFont(f);
            p.drawText(QRectF(1.5, 1.5, 13, 13), Qt::AlignCenter, u"?"_qs);
            break;
        }
        images << QIcon(pm);
    }
    return images;
}

// The flag limits the setup to the first show; SavePositions reads it too, to know whether there
// is a geometry worth storing.
void Tform_Services::showEvent(QShowEvent *event)
{
    if (m_firstShow) {
        m_firstShow = false;
        FirstShow();
    }
    QDialog::showEvent(event);
}

// Start and LibraryFolder are read from here on, so the caller must set them before showing the
// dialog.
void Tform_Services::FirstShow()
{
    const TTranslator &texts = Forms::Texts();
    setWindowTitle(Start ? texts.InterfaceText(241) : texts.InterfaceText(245));
    lv_Services->SetColumnCaptions({texts.InterfaceText(242), texts.InterfaceText(243), texts.InterfaceText(244)});
    b_OK->setText(texts.InterfaceText(u"B_OK"_qs));
    b_Cancel->setText(texts.InterfaceText(u"B_CANCEL"_qs));
    // Both buttons get the wider hint, but at least 75: hints of 60 and 82 give 82 for both. The
    // captions must be set first, as the hints depend on them.
    const int buttonWidth = std::max({b_OK->sizeHint().width(), b_Cancel->sizeHint().width(), 75});
    b_OK->resize(buttonWidth, b_OK->sizeHint().height());
    b_Cancel->resize(buttonWidth, b_Cancel->sizeHint().height());
    m_buttonBar->setFixedHeight(b_OK->height() + 4);
    b_OK->setEnabled(false);

    if (const TUISettings *ui = Forms::UISettings()) {
        // A stored size below the minimum is raised to it, so a width of 0 becomes 260.
        resize(std::max(ui->ServiceWidth, minimumWidth()), std::max(ui->ServiceHeight, minimumHeight()));
        move(ui->ServiceLeft, ui->ServiceTop);
        lv_Services->SetColumnWidth(0, ui->ServiceColumn0Width);
        lv_Services->SetColumnWidth(1, ui->ServiceColumn1Width);
        lv_Services->SetColumnWidth(2, ui->ServiceColumn2Width);
    }
    // Resizing the buttons sends the bar no resize event, so they are placed explicitly here.
    PlaceButtons();
    StartListing();
}

void Tform_Services::StartListing()
{
    m_listing = true;
    const QString folder = LibraryFolder.isEmpty() ? ProgramFolderPath() : LibraryFolder;
    m_work.Start([folder] { return vw::options::ServicesText(folder); },
                 [this](const QString &text) {
                     m_listing = false;
                     Fill(text);
                 });
}

void Tform_Services::Fill(const QString &text)
{
    const TTranslator &texts = Forms::Texts();
    lv_Services->Clear();
    for (const vw::options::TServiceEntry &s : vw::options::ParseServices(text)) {
        QString state;
        int image = imgOther;
        if (s.State == u"RUNING") {
            state = texts.Message(43);
            image = imgRunning;
        } else if (s.State == u"STOPPED") {
            state = texts.Message(44);
            image = imgStopped;
        } else if (s.State == u"PAUSED") {
            state = texts.Message(45);
            image = imgPaused;
        } else {
            // Any state not matched above keeps imgOther, so the service is still listed.
            state = texts.Message(46);
        }
        lv_Services->AddRow({s.Name, s.DisplayName, state}, image);
    }
    UpdateOk();
    emit ServicesListed();
}

void Tform_Services::UpdateOk()
{
    b_OK->setEnabled(!lv_Services->SelectedRows().isEmpty());
}

void Tform_Services::b_OKClick()
{
    const QList<int> rows = lv_Services->SelectedRows();
    if (rows.isEmpty())
        return;
    // Column 0 holds the service name, not the display name; with several rows selected only the
    // first counts.
    ResultName = lv_Services->Text(rows.first(), 0);
    Tag = Forms::OkMarker;
    accept();
}

// Cancel, Escape and the window's close button all come here, so no earlier choice survives a
// cancelled dialog.
void Tform_Services::reject()
{
    ResultName.clear();
    Tag = Forms::NoMarker;
    QDialog::reject();
}

void Tform_Services::done(int result)
{
    SavePositions();
    QDialog::done(result);
}

void Tform_Services::SavePositions()
{
    TUISettings *ui = Forms::UISettings();
    // Before the first show the widgets still have their initial sizes, which would overwrite the
    // stored ones.
    if (!ui || m_firstShow)
        return;
    ui->ServiceWidth = width();
    ui->ServiceHeight = height();
    ui->ServiceLeft = x();
    ui->ServiceTop = y();
    ui->ServiceColumn0Width = lv_Services->ColumnWidth(0);
    ui->ServiceColumn1Width = lv_Services->ColumnWidth(1);
    ui->ServiceColumn2Width = lv_Services->ColumnWidth(2);
}

bool Tform_Services::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_buttonBar && event->type() == QEvent::Resize)
        PlaceButtons();
    return QDialog::eventFilter(watched, event);
}

void Tform_Services::PlaceButtons()
{
    // Centred on the middle of the window: Cancel starts 50 pixels right of it, OK ends 50
    // pixels left of it.
    const int middle = m_buttonBar->mapFrom(this, QPoint(width() / 2, 0)).x();
    const int top = (m_buttonBar->height() - b_OK->height()) / 2;
    // In a window 400 wide with the bar starting at x 9, middle is 191: an OK button 80 wide runs
    // from 61 to 141 and Cancel starts at 241.
    b_OK->move(middle - 50 - b_OK->width(), top);
    b_Cancel->move(middle + 50, top);
}
