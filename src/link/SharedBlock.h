#pragma once
#include <QString>

#include <cstddef>

// The shared-memory blocks of the engine channels hold one UTF-16 string (host order, which is
// little-endian on every supported machine) ended by a zero code unit.

// The string in the block: up to the first zero code unit, or the whole block when there is none.
QString ReadBlockText(const void *data, std::size_t size);
// Writes text and its terminator. False (block unchanged) when they do not fit.
bool WriteBlockText(void *data, std::size_t size, QStringView text);
// Leaves the empty string in the block.
void ClearBlockText(void *data, std::size_t size);
