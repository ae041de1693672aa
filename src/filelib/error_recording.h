// The library's internal side of its one error state: the step every operation
// starts with, the error-recording step that follows a failure, and the settings
// as the line reader reads them. For filelib's own sources (and their tests) only.
#pragma once

#include <cstdint>

namespace filelib {

// The start of every operation: the code becomes 0, class/action/locus stay.
void ClearErrorCode();

// A failed service call that returned `code`. The system version is asked at the
// first failure of the run and kept. From major version 3 on, code, class, action
// and locus come from the extended error information (59h); on version 2 only the
// code is stored, the call's own.
void RecordFailure(uint16_t code);

// A name the library refuses itself, without a service call (a missing name, an
// empty directory path). Recorded like a failure of `code`, except that the
// class, action and locus are the system's standard ones for that code, since no
// failed call is there for 59h to describe.
void RecordRefusal(uint16_t code);

// The line reader's end of file: code 14, nothing asked, class/action/locus kept.
void RecordEndOfFile();

// The line delimiter byte (low 8 bits of the setting) and the maximum line length.
uint8_t LineDelimiter();
int16_t LineLength();
// A line length brought into 1..2048 the way the setting is.
int16_t ClampLineLength(int16_t n);

// Every piece of state back to its value at program start, version included.
// Tests use it to begin as a fresh run would.
void ResetLibraryState();

}  // namespace filelib
