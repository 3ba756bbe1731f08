#pragma once
#include "ui/BackgroundWork.h"

#include <QDialog>
#include <QList>
#include <QString>

class QPushButton;
class TListViewW;

// The services of the machine, to pick the one that a backup event starts or stops. The opener
// sets Start, shows the dialog modally and reads ResultName when Tag is Forms::OkMarker.
//
// The list is asked from the service library on a worker when the dialog is first shown: the
// dialog appears at once with an empty list, which is filled when the worker ends.
class Tform_Services : public QDialog
{
    Q_OBJECT
public:
    // State icons of the list.
    enum StateImage { imgRunning = 0, imgStopped = 1, imgPaused = 2, imgOther = 3 };

    explicit Tform_Services(QWidget *parent = nullptr);

    TListViewW *lv_Services;
    QPushButton *b_OK;
    QPushButton *b_Cancel;

    bool Start = false;  // the chosen service is to be started (else stopped)
    QString ResultName;  // the chosen service after OK
    int Tag;             // Forms::OkMarker after OK, else -1
    // Where the service library is; the program folder when empty.
    QString LibraryFolder;

    bool Listing() const { return m_listing; }

    static QList<QIcon> MakeStateImages();

signals:
    // The worker's listing has been put into the list.
    void ServicesListed();

public slots:
    void reject() override;
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void UpdateOk();
    void b_OKClick();

private:
    void FirstShow();
    void StartListing();
    void Fill(const QString &text);
    void PlaceButtons();
    void SavePositions();

    QWidget *m_buttonBar;
    bool m_firstShow = true;
    bool m_listing = false;
    // The listing: a dialog closed before it ends simply never hears of it.
    vw::ui::TBackgroundWork m_work{this, vw::ui::TBackgroundWork::TOnClose::Leave};
};
