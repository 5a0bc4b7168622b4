// SystemInfo.h - what the program asks the operating system about itself:
// the current directory (where every file dialog starts) and the process's
// private memory figure shown in the status tabs ("memory : %d MB").
#pragma once

#include <string>
#include <string_view>

// The process's current directory, without a trailing separator (except for
// "/"); empty when it cannot be read (for instance when it was removed).
std::string currentDirectory();

// The memory the process holds privately, in bytes; -1 when it cannot be read.
long long privateMemoryBytes();

// privateMemoryBytes() in the units of the status line: bytes / 1000 / 1000
// (integer division); 0 when the figure cannot be read.
int privateMemoryMB();

// The private-memory figure in bytes from the text of /proc/<pid>/status;
// -1 when it holds none. Exposed for tests.
long long parseStatusMemory(std::string_view status);
