#pragma once
#include "task/TaskPage.h"

#include <array>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTimeEdit;

// The Schedule page: when the engine runs the task.
class TSchedulePage : public TTaskPage
{
    Q_OBJECT
public:
    explicit TSchedulePage(TTaskEditorState &state, QWidget *parent = nullptr);

    static std::span<const vw::ui::TControlSpec> Table();
    std::span<const vw::ui::TControlSpec> Controls() const override { return Table(); }

    void Load(const TTask &task) override;
    void Store(TTask &task) const override;
    void Seed(const TLastUsedFile &lastUsed) override;
    void WriteLastUsed(TLastUsedFile &lastUsed) const override;
    void ApplyEnabling() override;

    // The days of the month must be integers separated by commas; a disabled field that fails
    // silently becomes "1".
    std::optional<vw::ui::TValidationFailure> ValidateDaysOfMonth();
    // The timer must be an integer; a disabled field that fails silently becomes "180"; a
    // negative timer then becomes "0".
    std::optional<vw::ui::TValidationFailure> ValidateTimer();
    // Both of the above.
    std::optional<vw::ui::TValidationFailure> Validate();

    // The schedule date-time: the days of dt_Date plus the time of day of dt_Time.
    double ScheduleDateTime() const;
    void SetScheduleDateTime(double value);
    // The checked days, Monday = 1 ... Sunday = 7, as comma text.
    QString DaysOfWeek() const;
    // Checks the boxes of the elements that are numbers 1 to 7; clears the others.
    void SetDaysOfWeek(const QString &commaText);

    QLabel *l_ScheduleType;
    QComboBox *cb_ScheduleType;
    QGroupBox *gb_DaysWeek;
    QCheckBox *cb_Monday;
    QCheckBox *cb_Tuesday;
    QCheckBox *cb_Wednesday;
    QCheckBox *cb_Thursday;
    QCheckBox *cb_Friday;
    QCheckBox *cb_Saturday;
    QCheckBox *cb_Sunday;
    QGroupBox *gb_DateTime;
    QLabel *l_Date;
    QDateEdit *dt_Date;
    QLabel *l_Time;
    QTimeEdit *dt_Time;
    QLabel *l_DaysMonth;
    QLineEdit *e_DaysMonth;
    QLabel *l_Month;
    QComboBox *cb_Month;
    QLabel *l_Timer;
    QLineEdit *e_Timer;

    // The schedule type and month: the list's index, or the stored value it does not hold.
    int ScheduleType() const;
    int MonthIndex() const;

private:
    std::array<QCheckBox *, 7> Days() const;
    void SetNow();

    // A stored index that the list does not hold is kept as it was.
    int m_loadedScheduleType = 1;
    int m_loadedMonth = 0;
};
