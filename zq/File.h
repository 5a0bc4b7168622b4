// File.h - an output file over a C stream.
//
// open() reports every attempt on standard output: "file open <mode> [<path>]"
// or "file error <mode> [<path>]". A file that failed to open stays closed and
// every later call on it returns false without effect, so a writer may run
// to its end and report failure once. printf() is formatted text output;
// write() sends raw values from a copy of the caller's array, reversing the
// bytes of each 2- and 4-byte value when `endian` is not 1 (1, set by open,
// writes values as they lie in memory: little-endian on our targets).
// finish() closes the file and tells whether everything written reached it
// (a full disk often shows only when the buffer is flushed). The destructor
// closes the file.
#pragma once

#include <cstdio>

namespace zq {

class File {
public:
    FILE* fp = nullptr;          // null when not open
    const char* mode = nullptr;  // the mode the file was opened with
    int endian = 0;              // 1: values as in memory; else byte-swapped

    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { close(); }

    // False (after printing the error line) when the file cannot be opened,
    // also for a null path or mode. An open file is closed first.
    bool open(const char* path, const char* mode);
    void close();
    // Flushes and closes; false when the file was not open or any output
    // since opening failed.
    bool finish();

    bool printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // n values; true when all were written. Writing 0 values succeeds.
    bool write(const char* data, int n);
    bool write(const unsigned char* data, int n);
    bool write(const short* data, int n);
    bool write(const int* data, int n);
    bool write(const float* data, int n);

private:
    bool writeBytes(const void* data, int n);
    template <class T>
    bool writeValues(const T* data, int n);
};

}  // namespace zq
