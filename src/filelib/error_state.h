// The file access library's one error state, its retry hook and its two line
// reader settings. All live for the whole run, start at their documented initial
// values and change only through the library's operations and the setters here.
#pragma once

#include <cstdint>

namespace filelib {

// Called after a failed FOPEN (operation 0) or FCREATE (operation 1) with the
// call's own DOS code and the name as given; non-zero asks for another attempt.
using RetryHook = int16_t (*)(int16_t operation, int16_t code, const char* name);

// The code is 0 after every successful operation; class, action and locus keep
// describing the last recorded failure.
uint16_t FERRCODE();
uint16_t FERRCLASS();
uint16_t FERRACTION();
uint16_t FERRLOCUS();

// Installs `hook` (null for none) and returns the one it replaced.
RetryHook FSETRETRY(RetryHook hook);
RetryHook FGETRETRY();

// The line delimiter (low 8 bits, initially 10): returns the setting before the
// call; n >= 0 becomes the new setting, a negative n only reads it.
int16_t FLINEDELIM(int16_t n);
// The maximum line length (initially 255): returns the setting before the call;
// n >= 0 becomes the new setting clamped to 1..2048, a negative n only reads it.
int16_t FLINELEN(int16_t n);

}  // namespace filelib
