#pragma once

#include <cstddef>

// Asks for huge pages in a large block that is about to be filled, so that
// filling it takes a few page faults instead of one per 4 KiB. Only a hint:
// where the system has no such thing, nothing happens.
void AdviseHugePages(const void* Data, size_t Bytes);

// The last byte equal to Byte among the Size bytes at Data, or nullptr
// (memrchr where the C library has it).
const void* FindLastByte(const void* Data, int Byte, size_t Size);
