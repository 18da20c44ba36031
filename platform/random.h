#pragma once

#include <cstddef>

// Fills Size bytes at Data from the system's source of secret random bytes
// (never a seeded generator: what it gives must not be guessed). False when
// the system could not give them.
bool SecretRandomBytes(void* Data, size_t Size);
