#pragma once
// PLACEHOLDER: an empty stand-in so that the editor builds before the full page arrives from
// the pages branch; that branch's TaskPage_Schedule.h/.cpp replace these two files whole.
#include "task/TaskPage.h"

class TSchedulePage : public TTaskPage
{
    Q_OBJECT
public:
    explicit TSchedulePage(TTaskEditorState &state, QWidget *parent = nullptr) : TTaskPage(state, parent) {}

    std::span<const vw::ui::TControlSpec> Controls() const override { return {}; }
    void Load(const TTask &) override {}
    void Store(TTask &) const override {}
    void Seed(const TLastUsedFile &) override {}
    void WriteLastUsed(TLastUsedFile &) const override {}
    std::optional<vw::ui::TValidationFailure> ValidateDaysOfMonth() { return std::nullopt; }
    std::optional<vw::ui::TValidationFailure> ValidateTimer() { return std::nullopt; }
};
