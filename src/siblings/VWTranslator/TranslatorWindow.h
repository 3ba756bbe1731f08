#pragma once
#include "LanguagePair.h"

#include <QMainWindow>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class TTranslator;

// The translator's window: English and a translation side by side, each text's state
// (missing, changed, placeholders that differ from English's), edited in place and saved in
// the program's format.
class Tform_Translator : public QMainWindow
{
public:
    Tform_Translator(TTranslator &translator, const QString &languagesFolder, QWidget *parent = nullptr);

    bool LoadLanguage(const QString &language);
    bool Save();
    TLanguagePair &Pair() { return m_pair; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void fill();
    void refreshRow(int row);
    void applyFilter();
    void showCounts();

    TTranslator &m_tr;
    QString m_folder;
    TLanguagePair m_pair;
    bool m_filling = false;

    QComboBox *cb_Language;
    QPushButton *b_Load;
    QPushButton *b_Save;
    QComboBox *cb_Filter;
    QTableWidget *tv_Texts;
    QLabel *l_Status;
};
