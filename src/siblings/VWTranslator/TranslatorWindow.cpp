/*
 * Shows an English text and its translation as table rows and writes each edit straight back to
 * the row list in m_pair, which holds the texts while the table is just a view. LoadLanguage() and
 * Save() rebuild the table through fill(); a user's edit goes through the itemChanged handler to
 * refreshRow() and showCounts(). Items carry their index into m_pair under Qt::UserRole. The
 * shared flag m_filling marks changes made by the code itself, so that the handler takes in the
 * user's edits alone. The filter reads the text of the state column, so refreshRow() must have run
 * before applyFilter().
 */
#include "TranslatorWindow.h"

#include "model/TextFormat.h"
#include "model/bmTranslator.h"

#include <QBrush>
#include <QCloseEvent>
#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// The order must match the header labels set in the constructor, and the number of values the
// table's five columns.
enum Column { ColSet, ColId, ColEnglish, ColTranslation, ColState };
}

Tform_Translator::Tform_Translator(TTranslator &translator, const QString &languagesFolder, QWidget *parent)
    : QMainWindow(parent), m_tr(translator), m_folder(languagesFolder)
{
    setObjectName(u"form_Translator"_qs);
    setWindowTitle(m_tr.InterfaceText(829));
    auto *central = new QWidget(this);
    cb_Language = new QComboBox(central);
    cb_Language->setObjectName(u"cb_Language"_qs);
    // Editable, so that a language can be typed that has no .kui file in the folder yet.
    cb_Language->setEditable(true);
    cb_Language->setMinimumWidth(160);
    // Dropping four characters takes ".kui" off: "german.kui" becomes "german". English is left
    // out, since it is the side that translations are compared with.
    for (const QString &f : QDir(m_folder).entryList({u"*.kui"_qs}, QDir::Files, QDir::Name)) {
        const QString name = f.chopped(4);
        if (name.compare(u"english"_qs, Qt::CaseInsensitive) != 0)
            cb_Language->addItem(name);
    }
    b_Load = new QPushButton(m_tr.InterfaceText(831), central);
    b_Load->setObjectName(u"b_Load"_qs);
    b_Save = new QPushButton(m_tr.InterfaceText(832), central);
    b_Save->setObjectName(u"b_Save"_qs);
    // Stays off until LoadLanguage() has succeeded once, as before that there is no language to
    // write.
    b_Save->setEnabled(false);
    cb_Filter = new QComboBox(central);
    cb_Filter->setObjectName(u"cb_Filter"_qs);
    cb_Filter->addItems({m_tr.InterfaceText(838), m_tr.InterfaceText(839)});
    tv_Texts = new QTableWidget(0, 5, central);
    tv_Texts->setObjectName(u"tv_Texts"_qs);
    tv_Texts->setHorizontalHeaderLabels({QString(), m_tr.InterfaceText(833), m_tr.InterfaceText(834),
                                         m_tr.InterfaceText(835), m_tr.InterfaceText(836)});
    tv_Texts->verticalHeader()->hide();
    tv_Texts->horizontalHeader()->setSectionResizeMode(ColEnglish, QHeaderView::Stretch);
    tv_Texts->horizontalHeader()->setSectionResizeMode(ColTranslation, QHeaderView::Stretch);
    tv_Texts->setSelectionBehavior(QAbstractItemView::SelectRows);
    l_Status = new QLabel(central);
    l_Status->setObjectName(u"l_Status"_qs);

    auto *bar = new QHBoxLayout;
    bar->addWidget(new QLabel(m_tr.InterfaceText(830), central));
    bar->addWidget(cb_Language);
    bar->addWidget(b_Load);
    bar->addWidget(b_Save);
    bar->addStretch(1);
    bar->addWidget(new QLabel(m_tr.InterfaceText(837), central));
    bar->addWidget(cb_Filter);
    auto *top = new QVBoxLayout(central);
    top->addLayout(bar);
    top->addWidget(tv_Texts, 1);
    top->addWidget(l_Status);
    setCentralWidget(central);
    resize(900, 600);

    connect(b_Load, &QPushButton::clicked, this, [this] { LoadLanguage(cb_Language->currentText().trimmed()); });
    connect(b_Save, &QPushButton::clicked, this, [this] { Save(); });
    connect(cb_Filter, &QComboBox::currentIndexChanged, this, [this] { applyFilter(); });
    connect(tv_Texts, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        // fill() and refreshRow() set texts and backgrounds, which raise this signal too. Without
        // the flag, colouring the translation cell would enter this handler again from within
        // refreshRow().
        if (m_filling || item->column() != ColTranslation)
            return;
        // Two kinds of row meet here: the stored index addresses m_pair, while item->row()
        // addresses the table.
        const int row = item->data(Qt::UserRole).toInt();
        m_pair.Rows()[row].translation = item->text();
        refreshRow(item->row());
        showCounts();
    });
}

bool Tform_Translator::LoadLanguage(const QString &language)
{
    // The question comes only with unsaved changes, and Save() runs only on Yes. A failed save
    // stops the load, so the edits and the error in the status line stay; any other answer goes on
    // without saving.
    if (m_pair.IsModified()
        && QMessageBox::question(this, m_tr.InterfaceText(829), m_tr.Message(750)) == QMessageBox::Yes && !Save())
        return false;
    QString error;
    if (!m_pair.Load(m_folder, language, &error)) {
        l_Status->setText(FormatMessage(m_tr, 741, error));
        return false;
    }
    // The name can also come from a caller other than the button, such as the command line, so the
    // box is brought in line with it.
    cb_Language->setCurrentText(language);
    b_Save->setEnabled(true);
    fill();
    return true;
}

bool Tform_Translator::Save()
{
    QString error;
    if (!m_pair.Save(&error)) {
        l_Status->setText(FormatMessage(m_tr, 741, error));
        return false;
    }
    // Works out states, colours and counts again from the pair as it stands after saving. It must
    // precede the status text below, because showCounts() writes to the same label and would
    // replace the message.
    fill();
    l_Status->setText(FormatMessage(m_tr, 748, m_pair.FilePath(TLanguagePair::Interface), m_pair.FilePath(TLanguagePair::Messages)));
    return true;
}

// Rebuilds the table from m_pair, with table row i showing entry i. setItem() hands each new item
// to the table, which deletes the one it replaces, so repeated calls don't pile up items.
void Tform_Translator::fill()
{
    m_filling = true;
    const auto &rows = m_pair.Rows();
    tv_Texts->setRowCount(int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const auto &r = rows[i];
        // Makes a read-only cell: the flags leave out Qt::ItemIsEditable, so only the translation
        // column, whose item keeps its default flags, can be edited.
        auto fixed = [&](int col, const QString &text) {
            auto *item = new QTableWidgetItem(text);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            item->setData(Qt::UserRole, i);
            tv_Texts->setItem(i, col, item);
        };
        fixed(ColSet, r.set == TLanguagePair::Interface ? u"kui"_qs : u"kms"_qs);
        fixed(ColId, r.id);
        fixed(ColEnglish, r.english);
        auto *edit = new QTableWidgetItem(r.translation);
        edit->setData(Qt::UserRole, i);
        tv_Texts->setItem(i, ColTranslation, edit);
        // The state cell starts empty but must exist before refreshRow(), which uses the items of
        // all columns without a null check.
        fixed(ColState, QString());
        refreshRow(i);
    }
    m_filling = false;
    applyFilter();
    showCounts();
}

void Tform_Translator::refreshRow(int row)
{
    // The old value is kept and put back rather than cleared: called from fill() the flag must
    // stay true for the remaining rows, while after a user's edit it must return to false.
    const bool filling = m_filling;
    m_filling = true;
    const auto &r = m_pair.Rows()[tv_Texts->item(row, ColId)->data(Qt::UserRole).toInt()];
    QString text;
    QColor colour;
    switch (TLanguagePair::StateOf(r)) {
    case TLanguagePair::Missing:
        text = m_tr.Message(730);
        colour = QColor(255, 235, 200);
        break;
    case TLanguagePair::Changed:
        text = m_tr.Message(731);
        colour = QColor(215, 235, 255);
        break;
    case TLanguagePair::PlaceholdersDiffer:
        text = m_tr.Message(732);
        colour = QColor(255, 205, 205);
        break;
    case TLanguagePair::NotInEnglish:
        text = m_tr.Message(733);
        colour = QColor(230, 230, 230);
        break;
    case TLanguagePair::Translated:
        break;
    }
    tv_Texts->item(row, ColState)->setText(text);
    // A row in state Translated has no valid colour and gets an empty brush, which removes the
    // tint of an earlier state.
    for (int c = 0; c < tv_Texts->columnCount(); ++c)
        tv_Texts->item(row, c)->setBackground(colour.isValid() ? QBrush(colour) : QBrush());
    m_filling = filling;
    // A row put right during an edit has an empty state text and would fail the filter; it
    // disappears at the next applyFilter(), for instance after saving.
    if (cb_Filter->currentIndex() == 1 && text.isEmpty() && !filling)
        tv_Texts->setRowHidden(row, false); // stays while it is being edited
}

// Sets every row to hidden or shown, so going back to the first filter entry brings all rows back.
// With the second entry, rows whose state text is empty are hidden.
void Tform_Translator::applyFilter()
{
    const bool toCheck = cb_Filter->currentIndex() == 1;
    for (int i = 0; i < tv_Texts->rowCount(); ++i)
        tv_Texts->setRowHidden(i, toCheck && tv_Texts->item(i, ColState)->text().isEmpty());
}

// Counts over the whole pair, whatever the filter hides. StateOf() gives one state per row, so a
// row adds to one counter at most; identifiers that English does not have are left out of the
// totals.
void Tform_Translator::showCounts()
{
    int missing = 0, changed = 0, placeholders = 0;
    for (const auto &r : m_pair.Rows()) {
        switch (TLanguagePair::StateOf(r)) {
        case TLanguagePair::Missing:
            ++missing;
            break;
        case TLanguagePair::Changed:
            ++changed;
            break;
        case TLanguagePair::PlaceholdersDiffer:
            ++placeholders;
            break;
        default:
            break;
        }
    }
    l_Status->setText(FormatMessage(m_tr, 749, missing, changed, placeholders));
}

void Tform_Translator::closeEvent(QCloseEvent *event)
{
    if (m_pair.IsModified()) {
        const auto answer = QMessageBox::question(this, m_tr.InterfaceText(829), m_tr.Message(750),
                                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        // The window stays open on Cancel, and also when Yes was chosen but saving failed, so the
        // edits are not lost. No closes without saving.
        if (answer == QMessageBox::Cancel || (answer == QMessageBox::Yes && !Save())) {
            event->ignore();
            return;
        }
    }
    event->accept();
}
