/*
 * Gathers output in a 1 MiB buffer and hands it to a FileReplacement, which keeps it in a
 * temporary file until the commit. Both append and printf add at `used`, and flush empties the
 * buffer before anything bypasses it, so bytes leave in call order. Once `failed` is set, output
 * calls return at once and complete drops the temporary file.
 */
#include "zq/File.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace zq {

namespace {

// Output is handed to the disk in pieces of about this size.
constexpr size_t kBufferSize = size_t(1) << 20;

}  // namespace

bool File::open(const char* path, const char* m) {
    close();
    own.clear();
    if (!path || !m) fail(std::errc::invalid_argument);
    if (own || !out.open(path)) {
        std::printf("file error %s [%s]\n", m ? m : "(null)", path ? path : "(null)");
        return false;
    }
    std::printf("file open %s [%s]\n", m, path);
    // Only the pointer is kept, so the caller's mode string must outlive the open file.
    mode = m;
    endian = 1;
    failed = false;
    if (!buffer) buffer.reset(new char[kBufferSize]);
    return true;
}

// `own` and the reason inside `out` survive this, so result() still explains a failure afterwards.
void File::close() {
    out.discard();
    used = 0;
    mode = nullptr;
    endian = 0;
    failed = false;
}

bool File::flush() {
    if (!isOpen() || failed) return false;
    if (used > 0 && !out.write(buffer.get(), used)) failed = true;
    used = 0;
    return !failed;
}

bool File::complete() {
    if (!isOpen()) return false;
    const bool ok = flush() && out.close();
    // From here isOpen() is false and no more output is taken; after a success `out` still holds
    // the synced temporary file for the commit.
    mode = nullptr;
    endian = 0;
    if (!ok) out.discard();
    return ok;
}

WriteResult File::finish() { return complete() ? out.commit() : failure(); }

WriteResult File::result() const {
    if (own) return WriteResult(own, out.path());
    return out.result();
}

WriteResult File::failure() const {
    const WriteResult why = result();
    // Never opened, or finished before: nothing was written.
    return why ? WriteResult::systemError(EBADF, out.path()) : why;
}

bool File::fail(std::errc reason) {
    failed = true;
    if (!own) own = std::make_error_code(reason);
    return false;
}

bool File::append(const void* data, size_t n) {
    if (!isOpen() || failed) return false;
    // With 1,000,000 bytes waiting, 100,000 more would exceed 1,048,576, so the old bytes go out
    // and the new ones start at 0.
    if (used + n > kBufferSize && !flush()) return false;
    if (n >= kBufferSize) {
        if (!out.write(data, n)) failed = true;
        return !failed;
    }
    std::memcpy(buffer.get() + used, data, n);
    used += n;
    return true;
}

// Formats straight into the buffer's free end; a text that does not fit
// there goes after a flush, and one longer than the whole buffer on its own.
bool File::printf(const char* format, ...) {
    if (!isOpen() || failed || !format) return false;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer.get() + used, kBufferSize - used, format, args);
    va_end(args);
    if (n < 0) return fail(std::errc::illegal_byte_sequence);
    // n leaves out the terminator, which needs a byte too: 10 characters do not fit in 10 free
    // bytes. The cut text lies past `used`, so the flush below does not send it.
    if (size_t(n) < kBufferSize - used) {
        used += size_t(n);
        return true;
    }
    if (!flush()) return false;
    std::unique_ptr<char[]> text;
    char* to = buffer.get();
    if (size_t(n) >= kBufferSize) {
        text.reset(new char[size_t(n) + 1]);
        to = text.get();
    }
    // The first pass used up the argument list, so it is started again.
    va_start(args, format);
    std::vsnprintf(to, size_t(n) + 1, format, args);
    va_end(args);
    if (text) {
        if (!out.write(to, size_t(n))) failed = true;
        return !failed;
    }
    used = size_t(n);
    return true;
}

// The values are copied first so that the swap never touches the caller's data.
template <class T>
bool File::writeValues(const T* data, int n) {
    if (!isOpen() || failed) return false;
    if (n < 0 || (n > 0 && !data)) return fail(std::errc::invalid_argument);
    if (n == 0) return true;
    if (endian == 1 || sizeof(T) == 1) return append(data, sizeof(T) * size_t(n));
    std::string copy(reinterpret_cast<const char*>(data), sizeof(T) * size_t(n));
    // On a little-endian machine the int 1 goes from 01 00 00 00 to 00 00 00 01.
    for (size_t at = 0; at < copy.size(); at += sizeof(T))
        std::reverse(copy.begin() + at, copy.begin() + at + sizeof(T));
    return append(copy.data(), copy.size());
}

bool File::write(const char* data, int n) { return writeValues(data, n); }
bool File::write(const unsigned char* data, int n) { return writeValues(data, n); }
bool File::write(const short* data, int n) { return writeValues(data, n); }
bool File::write(const int* data, int n) { return writeValues(data, n); }
bool File::write(const float* data, int n) { return writeValues(data, n); }

}  // namespace zq
