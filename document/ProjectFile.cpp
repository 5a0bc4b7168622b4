#include "document/ProjectFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "document/FileExtension.h"
#include "document/IOReader.h"
#include "document/IOWriter.h"
#include "document/ProjectReader.h"
#include "document/ProjectWriter.h"
#include "document/VoxImport.h"

namespace {

std::string loadedPath;
std::string savedPath;

// The whole of a regular file; false when it cannot be read or is too large
// for the container's 32-bit positions.
bool readWholeFile(const char* path, std::vector<char>& out) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    struct stat st;
    bool ok = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size < INT_MAX;
    if (ok) {
        out.resize(size_t(st.st_size));
        ok = std::fread(out.data(), 1, out.size(), f) == out.size();
    }
    std::fclose(f);
    return ok;
}

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Opens a new temporary file beside target; -1 when none can be made.
int openTemporary(const std::string& target, std::string& tmp) {
    static unsigned counter = 0;
    const std::filesystem::path p(target);
    const std::string base = p.filename().string().substr(0, 64);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path t = p.parent_path() /
                                  ("." + base + "." + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".tmp");
        tmp = t.string();
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Replaces target by bytes, or leaves it untouched and returns false.
bool replaceFile(const std::string& target, const std::string& bytes) {
    std::string tmp;
    const int fd = openTemporary(target, tmp);
    if (fd < 0) return false;
    // A replaced file keeps its permission bits.
    struct stat st;
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)::fchmod(fd, st.st_mode & 07777);
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && std::rename(tmp.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

// A VOX path with the project extension in place of "vox".
std::string projectPathOf(const std::string& voxPath) {
    std::string p = voxPath;
    const size_t at = p.rfind("vox");
    if (at != std::string::npos) p.replace(at, 3, "zvr");
    return p;
}

}  // namespace

const char* loadDocument(const char* path, Stage& stage) {
    loadedPath.clear();
    if (!path) return nullptr;
    try {
        if (hasExtension(path, "vox")) {
            stage.reset();
            if (!importVox(path, stage)) return nullptr;
            loadedPath = projectPathOf(path);
            return loadedPath.c_str();
        }
        zq::IO::Reader reader;
        reader.path = path;
        if (!readWholeFile(path, reader.buffer) || reader.buffer.empty()) return nullptr;
        reader.parse();
        stage.reset();
        readDocument(reader, stage);
    } catch (const std::exception&) {
        // Format and convert errors, or a file too large for memory.
        return nullptr;
    }
    loadedPath = path;
    return loadedPath.c_str();
}

const char* saveDocument(const char* path, const Stage& stage) {
    savedPath.clear();
    if (!path) return nullptr;
    std::string work = path;
    if (!hasExtension(work.c_str(), "zvr")) work += ".zvr";
    zq::IO::Writer writer;
    writer.path = work;
    if (!writeDocument(writer, stage)) return nullptr;
    if (!replaceFile(work, writer.out)) return nullptr;
    savedPath = work;
    return savedPath.c_str();
}

bool importUnits(const std::string& path, Stage& target) {
    Stage scratch;
    if (!loadDocument(path.c_str(), scratch)) return false;
    const int keep = target.unitIndex;
    for (int i = 0; i < scratch.units.count(); ++i) {
        target.addUnit(-1);
        (*target.currentUnit())->copyFrom(*scratch.units.data[i], false);
    }
    for (int i = 0; i < target.units.count(); ++i) {
        Unit& u = *target.units.data[i];
        for (int k = 0; k < u.layers.count(); ++k) u.layers.data[k]->updateMesh(u);
        if (floatingLayer) floatingLayer->updateMesh(u);
        u.rebuildMerged();
    }
    target.unitIndex = keep;
    return true;
}
