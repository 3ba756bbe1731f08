#pragma once
// PLACEHOLDER: an empty stand-in so that the editor builds before the full page arrives from
// the pages branch; that branch's TaskPage_Filters.h/.cpp replace these two files whole.
#include "task/TaskPage.h"

class TFiltersPage : public TTaskPage
{
    Q_OBJECT
public:
    explicit TFiltersPage(TTaskEditorState &state, QWidget *parent = nullptr) : TTaskPage(state, parent) {}

    std::span<const vw::ui::TControlSpec> Controls() const override { return {}; }
    void Load(const TTask &) override {}
    void Store(TTask &) const override {}
    void Seed(const TLastUsedFile &) override {}
    void WriteLastUsed(TLastUsedFile &) const override {}

};
