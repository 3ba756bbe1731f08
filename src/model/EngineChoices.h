#pragma once
#include <span>
#include <vector>

class TTask;

// The choices of a task that the engine shipped with this program does not carry out, and what
// it does instead. The engine acts by this table, and the task editor tells the user by it when
// a task is saved; the file format keeps every choice.
enum class TEngineFallback {
    ZipInstead,  // a Zip archive is made instead
    NotBackedUp, // the task is not backed up: nothing is written unencrypted
    OneArchive,  // one archive, not split into volumes
    EngineUser,  // the task runs as the engine's user (cancelled with "Cancel if impersonate fails")
};

enum class TTaskChoice { Compress, Encrypt, Split, Impersonate };

struct TUnsupportedChoice
{
    TTaskChoice field;
    int value;                 // the field's value; AnyValue: every value but 0 (false)
    int groupText;             // interface text naming the option
    int valueText;             // interface text naming the value; for AnyValue the text of value 0,
                               // the others following in order up to lastValue; 0: the
                               // option alone names it
    int lastValue;
    TEngineFallback fallback;
    const char16_t *engineName; // how the engine's log names it
};

inline constexpr int AnyValue = -1;

std::span<const TUnsupportedChoice> UnsupportedChoices();

// The rows that apply to the task, in table order, with the value it has. Splitting applies
// only to a task that makes an archive.
struct TUnsupportedUse
{
    const TUnsupportedChoice *choice;
    int value;
    int ValueText() const;
};
std::vector<TUnsupportedUse> UnsupportedChoicesOf(const TTask &task);

// Encryption values the engine writes ("Encrypt" 2, AES 256-bit); 0 is no encryption.
inline constexpr int EngineEncryption = 2;
