#include "zq/FileReplacement.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <vector>

namespace zq {

FileReplacement::Faults FileReplacement::faults;

namespace {

namespace fs = std::filesystem;

// The temporary files this process holds, so that its own are never taken
// for leftovers, with their lock, and the counter that names them apart.
struct Temporaries {
    std::mutex heldLock;
    std::set<std::string> held;
    std::atomic<unsigned> serial{0};
};
Temporaries temporaries;

void hold(const std::string& path) {
    std::lock_guard<std::mutex> lock(temporaries.heldLock);
    temporaries.held.insert(path);
}

void release(const std::string& path) {
    std::lock_guard<std::mutex> lock(temporaries.heldLock);
    temporaries.held.erase(path);
}

bool isHeld(const std::string& path) {
    std::lock_guard<std::mutex> lock(temporaries.heldLock);
    return temporaries.held.count(path) > 0;
}

// Takes one from a fault budget; false when the budget is spent.
bool allowed(int& budget) {
    if (budget < 0) return true;
    if (budget == 0) return false;
    --budget;
    return true;
}

// The file a path finally names: symbolic links are followed, a relative
// link from its own folder. Empty, with the reason in `why`, for a chain of
// links that does not end or a link that cannot be read.
std::string resolveLinks(const std::string& path, std::error_code& why) {
    fs::path p = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(p, ec))) return p.string();
        const fs::path next = fs::read_symlink(p, ec);
        if (ec) {
            why = ec;
            return std::string();
        }
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    why = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return std::string();
}

// The target's name as it appears in its temporary names: at most 200 bytes,
// cut at a character boundary, so the whole name stays within a folder
// entry's 255.
std::string namePart(const fs::path& target) {
    std::string name = target.filename().string();
    if (name.size() > 200) {
        size_t cut = 200;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return name;
}

fs::path folderOf(const fs::path& target) {
    return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

std::string temporaryName(const fs::path& target) {
    return (folderOf(target) / ("." + namePart(target) + "." + std::to_string(::getpid()) + "-" +
                                std::to_string(temporaries.serial.fetch_add(1)) + ".tmp"))
        .string();
}

// The process id in a folder entry named like a temporary file of target, or
// 0 when the name is any other.
long temporaryOwner(const std::string& entry, const std::string& prefix) {
    static const std::string suffix = ".tmp";
    if (entry.size() <= prefix.size() + suffix.size() || entry.compare(0, prefix.size(), prefix) != 0 ||
        entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0)
        return 0;
    const std::string middle = entry.substr(prefix.size(), entry.size() - prefix.size() - suffix.size());
    const size_t dash = middle.find('-');
    if (dash == 0 || dash == std::string::npos || dash > 9 || dash + 1 == middle.size()) return 0;
    for (size_t i = 0; i < middle.size(); ++i)
        if (i != dash && (middle[i] < '0' || middle[i] > '9')) return 0;
    return std::stol(middle.substr(0, dash));
}

// Whether the process may override the sticky bit: CAP_FOWNER in its
// effective set.
bool overridesOwnership() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return ::geteuid() == 0;
    return (data[CAP_FOWNER / 32].effective >> (CAP_FOWNER % 32)) & 1u;
}

// Whether the process may rename over, or remove, the folder entry of the
// file st in folder: in a sticky folder (mode 1777, as /tmp) only the
// file's or the folder's owner may. A hard link to such a file, made there
// as a backup, could never be removed again.
bool mayReplaceEntry(const struct stat& st, const fs::path& folder) {
    struct stat dir;
    if (::stat(folder.c_str(), &dir) != 0 || !(dir.st_mode & S_ISVTX)) return true;
    const uid_t me = ::geteuid();
    return me == st.st_uid || me == dir.st_uid || overridesOwnership();
}

bool processRuns(long pid) { return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH; }

// Removes the temporary files of target that a save which never finished
// left behind.
void removeLeftovers(const fs::path& target) {
    const std::string prefix = "." + namePart(target) + ".";
    std::error_code ec;
    for (fs::directory_iterator it(folderOf(target), ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path entry = it->path();
        const long pid = temporaryOwner(entry.filename().string(), prefix);
        if (pid <= 0) continue;
        std::error_code kind;
        if (!fs::is_regular_file(fs::symlink_status(entry, kind))) continue;
        const bool mine = pid == long(::getpid());
        if (mine ? isHeld(entry.string()) : processRuns(pid)) continue;
        ::unlink(entry.c_str());
    }
}

bool writeAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        size_t chunk = n;
        long long& budget = FileReplacement::faults.writeBytes;
        if (budget >= 0 && (long long)chunk > budget) chunk = size_t(budget);
        if (chunk == 0) {
            errno = ENOSPC;
            return false;
        }
        const ssize_t done = ::write(fd, data, chunk);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) return false;
        if (done == 0) {
            // No progress and no error: the device takes no more.
            errno = EIO;
            return false;
        }
        if (budget >= 0) budget -= done;
        data += done;
        n -= size_t(done);
    }
    return true;
}

bool renameOver(const std::string& from, const std::string& to) {
    if (!allowed(FileReplacement::faults.renames)) {
        errno = EIO;
        return false;
    }
    return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

namespace {

// Why an existing target is not replaced; empty when it may be.
std::error_code refusalOf(const std::string& target, const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::is_a_directory);
    if (!S_ISREG(st.st_mode)) return make_error_code(WriteError::NotARegularFile);
    // A file the user may not write stays as it is, though its folder would
    // allow replacing it; so does one a sticky folder keeps for its owner.
    if (::access(target.c_str(), W_OK) != 0) return std::error_code(errno, std::generic_category());
    if (!mayReplaceEntry(st, folderOf(target))) return std::make_error_code(std::errc::operation_not_permitted);
    return {};
}

}  // namespace

bool FileReplacement::open(const std::string& path) {
    discard();
    failed = false;
    why.clear();
    requested = path;
    std::error_code linkError;
    target = resolveLinks(path, linkError);
    if (target.empty()) return fail(linkError ? linkError : std::make_error_code(std::errc::no_such_file_or_directory));
    struct stat st;
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists) {
        const std::error_code refused = refusalOf(target, st);
        if (refused) {
            target.clear();
            return fail(refused);
        }
    }
    removeLeftovers(target);
    int createError = 0;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporaryName(target);
        if (!allowed(faults.creates)) {
            createError = ENOSPC;
            break;
        }
        // Held before it exists, so that no other save of this process takes
        // it for a leftover.
        hold(temporary);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) break;
        createError = errno;
        release(temporary);
        if (createError != EEXIST) break;
    }
    if (fd < 0) {
        temporary.clear();
        target.clear();
        return failWithErrno(createError);
    }
    if (exists) {
        // The owner stays where the process may give the file to it (root,
        // or a group the user belongs to); the mode after, as a change of
        // owner clears the set-id bits.
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) (void)::fchown(fd, uid_t(-1), st.st_gid);
        (void)::fchmod(fd, st.st_mode & 07777);
    }
    return true;
}

bool FileReplacement::write(const void* data, size_t n) {
    if (fd < 0 || failed) return false;
    if (n > 0 && !data) return failWithErrno(EINVAL);
    if (!writeAll(fd, static_cast<const char*>(data), n)) {
        const int error = errno;
        discard();
        failed = true;
        return failWithErrno(error);
    }
    return true;
}

bool FileReplacement::close() {
    if (fd < 0 || failed) return false;
    int error = 0;
    if (!allowed(faults.syncs))
        error = EIO;
    else if (::fsync(fd) != 0)
        error = errno;
    // A failed close is as much a lost write as a failed sync.
    if (::close(fd) != 0 && error == 0) error = errno;
    fd = -1;
    if (error != 0) {
        discard();
        failed = true;
        return failWithErrno(error);
    }
    closed = true;
    return true;
}

WriteResult FileReplacement::commit() { return commitAll({this}); }

bool FileReplacement::fail(std::error_code reason) {
    if (!why) why = reason;
    return false;
}

void FileReplacement::discard() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (!temporary.empty()) {
        ::unlink(temporary.c_str());
        release(temporary);
        temporary.clear();
    }
    closed = false;
}

bool FileReplacement::prepare() {
    if (failed) return false;
    if (fd >= 0) return close();
    // Never opened, or dropped: there is nothing to put in place.
    return closed || failWithErrno(EBADF);
}

WriteResult FileReplacement::commitAll(std::initializer_list<FileReplacement*> files) {
    bool ready = true;
    for (FileReplacement* f : files) ready = f->prepare() && ready;
    if (!ready) {
        WriteResult first;
        for (FileReplacement* f : files) {
            if (first && f->why) first = f->result();
            f->discard();
            f->failed = true;
        }
        return first ? WriteResult::systemError(EIO, (*files.begin())->requested) : first;
    }
    // With more than one file, each old file is kept as a hard link until
    // every rename has succeeded, so that a late failure can put it back.
    struct Step {
        FileReplacement* file = nullptr;
        bool hadOld = false;
        std::string backup;
    };
    std::vector<Step> steps;
    for (FileReplacement* f : files) {
        Step s;
        s.file = f;
        struct stat st;
        s.hadOld = ::lstat(f->target.c_str(), &st) == 0;
        if (s.hadOld && files.size() > 1) {
            s.backup = temporaryName(f->target);
            if (::link(f->target.c_str(), s.backup.c_str()) == 0)
                hold(s.backup);
            else
                s.backup.clear();
        }
        steps.push_back(s);
    }
    size_t done = 0;
    for (; done < steps.size(); ++done) {
        FileReplacement& f = *steps[done].file;
        if (!renameOver(f.temporary, f.target)) {
            f.failWithErrno(errno);
            break;
        }
        release(f.temporary);
        f.temporary.clear();
        f.closed = false;
    }
    const bool ok = done == steps.size();
    for (size_t i = 0; i < steps.size(); ++i) {
        Step& s = steps[i];
        if (!ok && i < done) {
            if (!s.backup.empty() && std::rename(s.backup.c_str(), s.file->target.c_str()) == 0) {
                release(s.backup);
                s.backup.clear();
            } else if (!s.hadOld) {
                ::unlink(s.file->target.c_str());
            }
        }
        if (!s.backup.empty()) {
            ::unlink(s.backup.c_str());
            release(s.backup);
        }
        if (!ok) {
            s.file->discard();
            s.file->failed = true;
        }
    }
    return ok ? WriteResult() : steps[done].file->result();
}

}  // namespace zq
