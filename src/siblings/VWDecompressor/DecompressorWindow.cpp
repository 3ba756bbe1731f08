#include "DecompressorWindow.h"

#include "model/KesCommonW.h"
#include "model/TextFormat.h"
#include "model/bmTranslator.h"

#include <QCloseEvent>
#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
QPushButton *button(const QString &name, const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}
} // namespace

Tform_Decompressor::Tform_Decompressor(TTranslator &translator, QWidget *parent)
    : QWidget(parent), m_tr(translator)
{
    setObjectName(u"form_Decompressor"_qs);
    setWindowTitle(m_tr.InterfaceText(810));
    e_Archive = new QLineEdit(this);
    e_Archive->setObjectName(u"e_Archive"_qs);
    e_Archive->setReadOnly(true);
    b_OpenArchive = button(u"b_OpenArchive"_qs, m_tr.InterfaceText(811), this);
    b_OpenFolder = button(u"b_OpenFolder"_qs, m_tr.InterfaceText(812), this);
    e_Password = new QLineEdit(this);
    e_Password->setObjectName(u"e_Password"_qs);
    e_Password->setEchoMode(QLineEdit::Password);
    lv_Files = new QTreeWidget(this);
    lv_Files->setObjectName(u"lv_Files"_qs);
    lv_Files->setRootIsDecorated(false);
    lv_Files->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lv_Files->setHeaderLabels({m_tr.InterfaceText(820), m_tr.InterfaceText(821), m_tr.InterfaceText(822)});
    lv_Files->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    e_Target = new QLineEdit(this);
    e_Target->setObjectName(u"e_Target"_qs);
    b_Target = button(u"b_Target"_qs, m_tr.InterfaceText(816), this);
    b_ExtractAll = button(u"b_ExtractAll"_qs, m_tr.InterfaceText(817), this);
    b_ExtractSelected = button(u"b_ExtractSelected"_qs, m_tr.InterfaceText(818), this);
    pb_Progress = new QProgressBar(this);
    pb_Progress->setObjectName(u"pb_Progress"_qs);
    pb_Progress->setRange(0, 1000);
    pb_Progress->setValue(0);
    b_Cancel = button(u"b_Cancel"_qs, m_tr.InterfaceText(819), this);
    b_Cancel->setEnabled(false);
    l_Status = new QLabel(this);
    l_Status->setObjectName(u"l_Status"_qs);
    l_Status->setWordWrap(true);

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(m_tr.InterfaceText(813), this), 0, 0);
    grid->addWidget(e_Archive, 0, 1);
    auto *opens = new QHBoxLayout;
    opens->addWidget(b_OpenArchive);
    opens->addWidget(b_OpenFolder);
    grid->addLayout(opens, 0, 2);
    grid->addWidget(new QLabel(m_tr.InterfaceText(814), this), 1, 0);
    grid->addWidget(e_Password, 1, 1);
    grid->addWidget(new QLabel(m_tr.InterfaceText(815), this), 2, 0);
    grid->addWidget(e_Target, 2, 1);
    grid->addWidget(b_Target, 2, 2);
    auto *actions = new QHBoxLayout;
    actions->addWidget(pb_Progress, 1);
    actions->addWidget(b_ExtractAll);
    actions->addWidget(b_ExtractSelected);
    actions->addWidget(b_Cancel);
    auto *top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addWidget(lv_Files, 1);
    top->addLayout(actions);
    top->addWidget(l_Status);
    resize(720, 480);

    connect(b_OpenArchive, &QPushButton::clicked, this, &Tform_Decompressor::chooseArchive);
    connect(b_OpenFolder, &QPushButton::clicked, this, &Tform_Decompressor::chooseFolder);
    connect(b_Target, &QPushButton::clicked, this, &Tform_Decompressor::chooseTarget);
    connect(b_ExtractAll, &QPushButton::clicked, this, [this] { extract(false); });
    connect(b_ExtractSelected, &QPushButton::clicked, this, [this] { extract(true); });
    connect(b_Cancel, &QPushButton::clicked, this, [this] { m_cancel = true; });
    connect(e_Password, &QLineEdit::returnPressed, this, [this] {
        if (!e_Archive->text().isEmpty())
            OpenBackup(e_Archive->text());
    });
    setBusy(false);
}

Tform_Decompressor::~Tform_Decompressor()
{
    if (m_worker) {
        m_cancel = true;
        m_worker->wait();
    }
}

void Tform_Decompressor::closeEvent(QCloseEvent *event)
{
    if (m_worker) {
        // The worker stops at its next piece; the window closes when it has.
        m_cancel = true;
        connect(this, &Tform_Decompressor::ExtractionDone, this, &QWidget::close,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        event->ignore();
        return;
    }
    event->accept();
}

void Tform_Decompressor::showStatus(const QString &text)
{
    l_Status->setText(text);
}

bool Tform_Decompressor::OpenBackup(const QString &path)
{
    if (m_worker)
        return false;
    lv_Files->clear();
    e_Archive->setText(path);
    QString error;
    if (!m_source.Open(path, &error)) {
        showStatus(FormatMessage(m_tr, 737, path, error));
        setBusy(false);
        return false;
    }
    if (m_source.NeedsPassword() && !m_source.SetPassword(e_Password->text())) {
        showStatus(e_Password->text().isEmpty() ? m_tr.Message(735) : m_tr.Message(736));
        m_source.Close();
        e_Password->setFocus();
        setBusy(false);
        return false;
    }
    qint64 total = 0;
    const QLocale locale;
    for (const TRestoreSource::Entry &e : m_source.Entries()) {
        auto *item = new QTreeWidgetItem(lv_Files);
        item->setText(0, e.name);
        if (!e.isDir) {
            item->setText(1, FormatSize(e.size));
            item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        }
        item->setText(2, e.modified.isValid() ? locale.toString(e.modified, QLocale::ShortFormat) : QString());
        total += e.size;
    }
    showStatus(FormatMessage(m_tr, 734, int(m_source.Entries().size()), FormatSize(total)));
    if (e_Target->text().isEmpty()) {
        const QFileInfo fi(path);
        e_Target->setText(fi.absolutePath() + u'/' + (fi.isDir() ? fi.fileName() + u"-restored"_qs : fi.completeBaseName()));
    }
    setBusy(false);
    return true;
}

void Tform_Decompressor::chooseArchive()
{
    const QString path = QFileDialog::getOpenFileName(this, m_tr.InterfaceText(810), QString(), u"Zip (*.zip);;* (*)"_qs);
    if (!path.isEmpty())
        OpenBackup(path);
}

void Tform_Decompressor::chooseFolder()
{
    const QString path = QFileDialog::getExistingDirectory(this, m_tr.InterfaceText(810));
    if (!path.isEmpty())
        OpenBackup(path);
}

void Tform_Decompressor::chooseTarget()
{
    const QString path = QFileDialog::getExistingDirectory(this, m_tr.InterfaceText(815), e_Target->text());
    if (!path.isEmpty())
        e_Target->setText(path);
}

void Tform_Decompressor::setBusy(bool busy)
{
    const bool open = m_source.SourceKind() != TRestoreSource::Kind::None;
    for (QWidget *w : {static_cast<QWidget *>(b_OpenArchive), static_cast<QWidget *>(b_OpenFolder),
                       static_cast<QWidget *>(e_Password), static_cast<QWidget *>(e_Target), static_cast<QWidget *>(b_Target)})
        w->setEnabled(!busy);
    b_ExtractAll->setEnabled(!busy && open);
    b_ExtractSelected->setEnabled(!busy && open);
    b_Cancel->setEnabled(busy);
}

void Tform_Decompressor::extract(bool selectedOnly)
{
    if (m_worker || m_source.SourceKind() == TRestoreSource::Kind::None)
        return;
    const QString target = e_Target->text().trimmed();
    if (target.isEmpty()) {
        showStatus(m_tr.Message(742));
        return;
    }
    QList<int> chosen;
    if (selectedOnly) {
        for (QTreeWidgetItem *item : lv_Files->selectedItems())
            chosen << lv_Files->indexOfTopLevelItem(item);
        if (chosen.isEmpty())
            return;
        std::sort(chosen.begin(), chosen.end());
    }
    m_cancel = false;
    pb_Progress->setValue(0);
    setBusy(true);
    auto outcome = std::make_shared<TRestoreSource::Outcome>();
    m_worker = QThread::create([this, chosen, target, outcome] {
        qint64 lastShown = -1;
        *outcome = m_source.Extract(chosen, target, [this, &lastShown](qint64 done, qint64 total, const QString &name) {
            const int value = total > 0 ? int(done * 1000 / total) : 1000;
            if (value != lastShown) {
                lastShown = value;
                QMetaObject::invokeMethod(this, [this, value, name] {
                    pb_Progress->setValue(value);
                    if (!name.isEmpty())
                        showStatus(name);
                }, Qt::QueuedConnection);
            }
            return !m_cancel.load();
        });
    });
    connect(m_worker, &QThread::finished, this, [this, outcome, target] {
        m_worker->deleteLater();
        m_worker = nullptr;
        setBusy(false);
        QStringList lines;
        if (outcome->aborted)
            lines << m_tr.Message(739);
        else {
            pb_Progress->setValue(1000);
            lines << FormatMessage(m_tr, 738, outcome->written, target);
        }
        for (const QString &name : outcome->refused)
            lines << FormatMessage(m_tr, 740, name);
        for (const QString &error : outcome->errors)
            lines << FormatMessage(m_tr, 741, error);
        showStatus(lines.join(u'\n'));
        emit ExtractionDone(outcome->Ok());
    });
    m_worker->start();
}
