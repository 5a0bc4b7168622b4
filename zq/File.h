// File.h - an output file that replaces its target only when it is complete.
//
// open() reports every attempt on standard output: "file open <mode> [<path>]"
// or "file error <mode> [<path>]". The bytes go to a temporary file beside the
// target through a FileReplacement (FileReplacement.h: links followed, only
// regular files replaced, permission bits kept, leftovers of killed saves
// removed), and finish() puts them in place; until then the old file stays as
// it was. A file that failed to open, or whose output failed, stays failed:
// every later call on it returns false without effect, so a writer may run to
// its end and report failure once.
//
// printf() is formatted text output; write() sends raw values from a copy of
// the caller's array, reversing the bytes of each 2- and 4-byte value when
// `endian` is not 1 (1, set by open, writes values as they lie in memory:
// little-endian on our targets). Output is gathered in a buffer of its own and
// handed to the disk in large pieces.
//
// close() and the destructor drop an unfinished file: the target stays as it
// was and the temporary file is removed. A writer of two files that belong
// together (a mesh and its texture) ends with complete() on each and
// FileReplacement::commitAll over both outputs.
//
// A failure keeps its reason and the path (result(), WriteResult.h): the
// system's error where opening, a write, the sync, the close or the rename
// failed, as the FileReplacement took it; EINVAL for a missing path or
// values, EILSEQ for a text printf cannot make.
#pragma once

#include <cstdio>
#include <memory>

#include "zq/FileReplacement.h"

namespace zq {

class File {
public:
    const char* mode = nullptr;  // the mode the file was opened with; null when not open
    int endian = 0;              // 1: values as in memory; else byte-swapped

    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { close(); }

    // False (after printing the error line) when the file cannot be opened,
    // also for a null path or mode. An open file is dropped first.
    bool open(const char* path, const char* mode);
    bool isOpen() const { return mode != nullptr; }
    // Drops the file without replacing the target.
    void close();
    // Writes out everything and replaces the target; false, with the reason,
    // when the file was not open or any output since opening failed (the
    // target then stays as it was).
    WriteResult finish();
    // Writes out everything and syncs it, leaving the rename to a later
    // commit of output(); false as finish.
    bool complete();
    FileReplacement& output() { return out; }
    // The first failure since open (of open itself too) with its reason; true
    // while none happened.
    WriteResult result() const;
    // The same for a file known to have failed (open, complete or finish
    // said false): never true, EBADF for one that was never open.
    WriteResult failure() const;

    bool printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // n values; true when all were written. Writing 0 values succeeds.
    bool write(const char* data, int n);
    bool write(const unsigned char* data, int n);
    bool write(const short* data, int n);
    bool write(const int* data, int n);
    bool write(const float* data, int n);

private:
    FileReplacement out;
    std::unique_ptr<char[]> buffer;  // output not yet handed to out
    size_t used = 0;
    bool failed = false;
    std::error_code own;  // a failure of this file's own: no path, bad arguments

    bool fail(std::errc reason);
    bool append(const void* data, size_t n);
    bool flush();
    template <class T>
    bool writeValues(const T* data, int n);
};

}  // namespace zq
