#pragma once

#include <cstddef>

// Asks for huge pages in a large block that is about to be filled, so that
// filling it takes a few page faults instead of one per 4 KiB. Only a hint:
// where the system has no such thing, nothing happens.
void AdviseHugePages(const void* Data, size_t Bytes);

// Makes every thread take its memory from the one heap the program starts
// with. Where the C library gives each thread a heap of its own (glibc), a
// thread that reads the log beside another keeps the memory it had at its
// end in its heap (the next such thread reuses that heap, and holds it
// again), where the one heap would have given it to whatever comes next:
// +5 MB resident at 100,000 contacts. Call before any thread starts.
void ShareOneHeap();

// The last byte equal to Byte among the Size bytes at Data, or nullptr
// (memrchr where the C library has it).
const void* FindLastByte(const void* Data, int Byte, size_t Size);
