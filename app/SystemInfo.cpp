#include "app/SystemInfo.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <vector>

std::string currentDirectory() {
    std::vector<char> buf(512);
    for (;;) {
        if (getcwd(buf.data(), buf.size())) return std::string(buf.data());
        if (errno != ERANGE || buf.size() > (1u << 20)) return std::string();
        buf.resize(buf.size() * 2);
    }
}

namespace {

// The value in kB of a "Name:   1234 kB" line of the status text; -1 if absent.
long long statusField(std::string_view status, std::string_view name) {
    size_t at = 0;
    while (at < status.size()) {
        const size_t end = std::min(status.find('\n', at), status.size());
        const std::string_view line = status.substr(at, end - at);
        at = end + 1;
        if (line.size() <= name.size() || line.substr(0, name.size()) != name || line[name.size()] != ':') continue;
        size_t k = name.size() + 1;
        while (k < line.size() && (line[k] == ' ' || line[k] == '\t')) ++k;
        long long kb = -1;
        const auto [ptr, ec] = std::from_chars(line.data() + k, line.data() + line.size(), kb);
        if (ec != std::errc() || kb < 0) return -1;
        (void)ptr;
        return kb;
    }
    return -1;
}

}  // namespace

long long parseStatusMemory(std::string_view status) {
    // The status line means the process's private bytes. The closest Linux
    // figure is RssAnon: the resident anonymous memory (heap, stacks, private
    // mappings), which leaves out the shared libraries and mapped files that
    // VmRSS counts. VmRSS stands in on kernels that do not report RssAnon.
    // VmData would count reserved but untouched address space, which the
    // sanitizers and the GL driver reserve by the gigabyte.
    long long kb = statusField(status, "RssAnon");
    if (kb < 0) kb = statusField(status, "VmRSS");
    return kb < 0 ? -1 : kb * 1024;
}

long long privateMemoryBytes() {
    std::ifstream in("/proc/self/status");
    if (!in) return -1;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return parseStatusMemory(text);
}

int privateMemoryMB() {
    const long long bytes = privateMemoryBytes();
    return bytes < 0 ? 0 : int(bytes / 1000 / 1000);
}
