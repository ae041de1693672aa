// Handle operations of the file access library over the DOS file services.
// Each clears the error code at its start and reports failure by its result
// (-1, false, 0) with the error state filled in; none shows a message or stops
// the program. A name that is missing altogether (null) fails at once, with no
// attempt and no retry hook, with code 3 (path not found) recorded.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace filelib {

// Opens an existing file; mode's low 8 bits are the DOS open mode (default 2,
// reading and writing; platform::kOpenAppend added makes every write go to the end). Returns the handle or -1, after
// the retry hook, if any, has declined another attempt.
int16_t FOPEN(const char* name, int16_t mode = 2);
// Creates a file, or empties an existing one, open for reading and writing;
// attribute 0 is a normal file. Returns the handle or -1 (retry hook as FOPEN).
int16_t FCREATE(const char* name, int16_t attribute = 0);
// Creates a file only when no file of that name exists (it never empties one);
// fails with code 80 (file exists) otherwise. Returns the handle or -1 (retry
// hook as FCREATE).
int16_t FCREATENEW(const char* name, int16_t attribute = 0);
// Takes the advisory lock of the whole file, held until the handle is closed;
// fails at once with code 33 (lock violation) while another process holds it.
bool FLOCK(int16_t handle);
bool FCLOSE(int16_t handle);
bool FERASE(const char* name);
// Reads up to `count` bytes into `buffer`; returns the bytes read, 0 at the end
// of the file (code 0) or on failure (the system's code).
uint16_t FREAD(int16_t handle, void* buffer, uint16_t count);
// Commits the file's data to the disk.
bool FCOMMIT(int16_t handle);
// Moves the position (origin 0 start, 1 current, 2 end); returns the new
// position from the start, or -1.
int32_t FSEEK(int16_t handle, int32_t offset, int16_t origin = 0);
// Writes the first `count` bytes of `data` (default: all of it, NUL bytes
// included). A count of 0 returns 0 at once without touching the file; a short
// count (a full disk) is not a failure. Returns the bytes written, 0 on failure.
uint16_t FWRITE(int16_t handle, std::string_view data, std::optional<uint16_t> count = std::nullopt);

}  // namespace filelib
