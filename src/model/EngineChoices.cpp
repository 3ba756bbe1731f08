/*
 * Holds the table of task choices the engine replaces with something else, and matches a task
 * against it. UnsupportedChoicesOf reads the field each row names and returns the matching rows
 * with the task's value, from which ValueText picks the interface text.
 */
#include "model/EngineChoices.h"

#include "model/Task.h"

namespace {

const TUnsupportedChoice Choices[] = {
    {TTaskChoice::Compress, 2, 144, 149, 2, TEngineFallback::ZipInstead, u"SQX compression"},
    {TTaskChoice::Encrypt, 1, 145, 172, 1, TEngineFallback::NotBackedUp, u"Encrypt: public key"},
    {TTaskChoice::Encrypt, 3, 145, 174, 3, TEngineFallback::NotBackedUp, u"Encrypt: Blowfish"},
    {TTaskChoice::Encrypt, 4, 145, 176, 4, TEngineFallback::NotBackedUp, u"Encrypt: DES"},
    {TTaskChoice::Split, AnyValue, 150, 151, 11, TEngineFallback::OneArchive, u"Split"},
    {TTaskChoice::Impersonate, AnyValue, 218, 0, 0, TEngineFallback::EngineUser, u"Impersonate"},
};

// A bool becomes 0 or 1 so that rows can compare plain integers. The final 0 matches no row.
int valueOf(const TTask &task, TTaskChoice field)
{
    switch (field) {
    case TTaskChoice::Compress: return task.Compress;
    case TTaskChoice::Encrypt: return task.Encrypt;
    case TTaskChoice::Split: return task.Compress != 0 ? task.Split : 0;
    case TTaskChoice::Impersonate: return task.Impersonate ? 1 : 0;
    }
    return 0;
}

} // namespace

std::span<const TUnsupportedChoice> UnsupportedChoices()
{
    return Choices;
}

// A Split value of 3 gives text 151 + 3 = 154. Values below 0 or above 11 give 0, leaving the
// option's name alone.
int TUnsupportedUse::ValueText() const
{
    if (choice->valueText == 0 || (choice->value == AnyValue && (value < 0 || value > choice->lastValue)))
        return 0;
    return choice->value == AnyValue ? choice->valueText + value : choice->valueText;
}

std::vector<TUnsupportedUse> UnsupportedChoicesOf(const TTask &task)
{
    std::vector<TUnsupportedUse> out;
    for (const TUnsupportedChoice &c : Choices) {
        const int value = valueOf(task, c.field);
        if (c.value == AnyValue ? value != 0 : value == c.value)
            out.push_back({&c, value});
    }
    return out;
}
