// WholeFile.cpp - reading a whole regular file in one go.
#include "document/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "document/DocumentBudget.h"

namespace {

// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads n bytes at offset 0 of fd into out; false on a short or failed read.
bool readAll(int fd, char* out, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd, out + done, n - done, off_t(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += size_t(got);
    }
    return true;
}

// Opens path for reading when it is a regular file; -1 otherwise. Opened
// without waiting: a named pipe or a device would otherwise block the open
// itself until some other program writes to it.
int openRegular(const char* path, struct stat& st) {
    if (!path) return -1;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

template <class Byte>
LoadError readInto(const char* path, std::vector<Byte>& bytes, const OpeningCheck& opens, int64_t* needed) {
    static_assert(sizeof(Byte) == 1);
    bytes.clear();
    struct stat st;
    const Descriptor fd(openRegular(path, st));
    if (fd.get() < 0) return LoadError::CannotOpen;
    const size_t size = size_t(st.st_size);
    if (opens) {
        char head[16];
        const size_t n = size < sizeof head ? size : sizeof head;
        if (!readAll(fd.get(), head, n)) return LoadError::CannotOpen;
        if (!opens(std::string_view(head, n))) return LoadError::NotADocument;
    }
    if (st.st_size >= INT_MAX) return LoadError::TooLarge;
    if (int64_t(st.st_size) > DocumentBudget::limit()) {
        if (needed) *needed = int64_t(st.st_size);
        return LoadError::TooLarge;
    }
    bytes.resize(size);
    if (!readAll(fd.get(), reinterpret_cast<char*>(bytes.data()), size)) {
        bytes.clear();
        return LoadError::CannotOpen;
    }
    return LoadError::None;
}

}  // namespace

bool isReadableRegularFile(const char* path) {
    struct stat st;
    const Descriptor fd(openRegular(path, st));
    return fd.get() >= 0;
}

LoadError readWholeFile(const char* path, std::vector<char>& bytes, const OpeningCheck& opens, int64_t* needed) {
    return readInto(path, bytes, opens, needed);
}

LoadError readWholeFile(const char* path, std::vector<unsigned char>& bytes, const OpeningCheck& opens,
                        int64_t* needed) {
    return readInto(path, bytes, opens, needed);
}
