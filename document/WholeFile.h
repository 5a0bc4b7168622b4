// WholeFile.h - a whole file read into memory for the loaders.
//
//   readWholeFile(path, bytes)  None with bytes holding the file;
//                               CannotOpen for a path that does not open, is
//                               not a regular file (a folder, a device) or
//                               fails to read; TooLarge for a file of 2 GiB or
//                               more (the container addresses it with 32-bit
//                               positions)
#pragma once

#include <vector>

#include "document/LoadError.h"

LoadError readWholeFile(const char* path, std::vector<char>& bytes);
LoadError readWholeFile(const char* path, std::vector<unsigned char>& bytes);
