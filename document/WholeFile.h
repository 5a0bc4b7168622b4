// WholeFile.h - a whole file read into memory for the loaders.
//
//   readWholeFile(path, bytes, opens, needed)
//       None with bytes holding the file. CannotOpen for a path that does not
//       open, is not a regular file (a folder, a named pipe, a device, a
//       socket: refused without reading, so nothing can block) or fails to
//       read; TooLarge for a file of 2 GiB or more (the container addresses
//       it with 32-bit positions) or one larger than the document budget
//       (DocumentBudget.h), whose size then goes to *needed (when given);
//       NotADocument when `opens` is given and rejects the file's first
//       bytes, which are all that is read then.
//
//   isReadableRegularFile(path)
//       whether path is a regular file that opens for reading, found out
//       without waiting on it (for readers that open the file themselves)
//
// `opens` sees at most the first 16 bytes (fewer for a shorter file) and
// says whether they can start a file of the format wanted, so a large file of
// another kind is refused without being read whole.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "document/LoadError.h"

using OpeningCheck = std::function<bool(std::string_view head)>;

bool isReadableRegularFile(const char* path);

LoadError readWholeFile(const char* path, std::vector<char>& bytes, const OpeningCheck& opens = nullptr,
                        int64_t* needed = nullptr);
LoadError readWholeFile(const char* path, std::vector<unsigned char>& bytes, const OpeningCheck& opens = nullptr,
                        int64_t* needed = nullptr);
