#include "zq/FileReplacement.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>

#include "support/SampleStage.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Every entry of a folder with its bytes (folders and special files by kind).
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        const fs::file_status st = fs::symlink_status(e.path());
        std::string what;
        if (fs::is_symlink(st))
            what = "link to " + fs::read_symlink(e.path()).string();
        else if (fs::is_regular_file(st))
            what = support::readFileBytes(e.path().string());
        else
            what = "special " + std::to_string(int(st.type()));
        out[e.path().filename().string()] = what;
    }
    return out;
}

// Leaves the fault budgets as they were, whatever the test did.
class FileReplacementTest : public ::testing::Test {
protected:
    support::TempDir tmp;
    ~FileReplacementTest() override { zq::FileReplacement::faults = {}; }

    static bool replace(const std::string& path, const std::string& bytes) {
        zq::FileReplacement out;
        return out.open(path) && out.write(bytes.data(), bytes.size()) && out.commit();
    }
};

// A process id that no process has: a child that has ended and been reaped.
long endedProcess() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return long(child);
}

TEST_F(FileReplacementTest, ReplacesOnlyOnCommitAndLeavesNothingElse) {
    const std::string path = tmp.file("out.bin");
    ASSERT_TRUE(support::writeFileBytes(path, "old"));
    zq::FileReplacement out;
    ASSERT_TRUE(out.open(path));
    ASSERT_TRUE(out.write("new bytes", 9));
    EXPECT_EQ(support::readFileBytes(path), "old");
    ASSERT_TRUE(out.close());
    EXPECT_EQ(support::readFileBytes(path), "old") << "synced, not yet in place";
    EXPECT_EQ(fs::path(out.temporaryPath()).parent_path(), tmp.path());
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(snapshot(tmp.path()), (std::map<std::string, std::string>{{"out.bin", "new bytes"}}));

    // Dropped unfinished, by discard or by the destructor: nothing changes.
    {
        zq::FileReplacement dropped;
        ASSERT_TRUE(dropped.open(path));
        dropped.write("x", 1);
    }
    zq::FileReplacement discarded;
    ASSERT_TRUE(discarded.open(tmp.file("fresh.bin")));
    discarded.write("x", 1);
    discarded.discard();
    EXPECT_FALSE(discarded.commit());
    EXPECT_EQ(snapshot(tmp.path()), (std::map<std::string, std::string>{{"out.bin", "new bytes"}}));
}

// A fault at any point leaves the old file byte for byte and no new file.
TEST_F(FileReplacementTest, EveryFailurePointKeepsTheOldFile) {
    const std::string path = tmp.file("keep.bin");
    const std::string old(5000, 'o'), fresh(9000, 'n');
    const struct {
        const char* what;
        zq::FileReplacement::Faults faults;
    } cases[] = {
        {"no temporary file", {-1, 0, -1, -1}},
        {"disk full at once", {0, -1, -1, -1}},
        {"disk full midway", {4096, -1, -1, -1}},
        {"disk full at the last byte", {8999, -1, -1, -1}},
        {"sync fails", {-1, -1, 0, -1}},
        {"rename fails", {-1, -1, -1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(support::writeFileBytes(path, old));
        const auto before = snapshot(tmp.path());
        zq::FileReplacement::faults = c.faults;
        EXPECT_FALSE(replace(path, fresh));
        zq::FileReplacement::faults = {};
        EXPECT_EQ(snapshot(tmp.path()), before);
        // Nor at a new name.
        zq::FileReplacement::faults = c.faults;
        EXPECT_FALSE(replace(tmp.file("new.bin"), fresh));
        zq::FileReplacement::faults = {};
        EXPECT_EQ(snapshot(tmp.path()), before);
    }
    EXPECT_TRUE(replace(path, fresh));
    EXPECT_EQ(support::readFileBytes(path), fresh);
}

// Two files go in together: a failure of the second rename puts the first
// back (old content, or no file where there was none).
TEST_F(FileReplacementTest, CommitAllReplacesEveryFileOrNone) {
    const std::string a = tmp.file("robot.pmx"), b = tmp.file("robot_pmx_texture.png");
    for (bool oldFiles : {true, false}) {
        SCOPED_TRACE(oldFiles ? "over old files" : "new names");
        fs::remove(a);
        fs::remove(b);
        if (oldFiles) {
            ASSERT_TRUE(support::writeFileBytes(a, "old model"));
            ASSERT_TRUE(support::writeFileBytes(b, "old atlas"));
        }
        const auto before = snapshot(tmp.path());
        for (int renames : {0, 1}) {
            zq::FileReplacement first, second;
            ASSERT_TRUE(first.open(b) && first.write("new atlas", 9));
            ASSERT_TRUE(second.open(a) && second.write("new model", 9));
            zq::FileReplacement::faults.renames = renames;
            EXPECT_FALSE(zq::FileReplacement::commitAll({&first, &second})) << renames;
            zq::FileReplacement::faults = {};
            EXPECT_EQ(snapshot(tmp.path()), before) << renames;
        }
        zq::FileReplacement first, second;
        ASSERT_TRUE(first.open(b) && first.write("new atlas", 9));
        ASSERT_TRUE(second.open(a) && second.write("new model", 9));
        EXPECT_TRUE(zq::FileReplacement::commitAll({&first, &second}));
        const std::map<std::string, std::string> both = {{"robot.pmx", "new model"},
                                                          {"robot_pmx_texture.png", "new atlas"}};
        EXPECT_EQ(snapshot(tmp.path()), both);
    }
}

TEST_F(FileReplacementTest, PermissionBitsOfTheOldFileAreKept) {
    const std::string path = tmp.file("private.zvr");
    for (fs::perms p : {fs::perms::owner_read | fs::perms::owner_write,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read}) {
        ASSERT_TRUE(support::writeFileBytes(path, "old"));
        fs::permissions(path, p);
        ASSERT_TRUE(replace(path, "new"));
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, p);
    }
}

// A file the user may not write is not replaced, though its folder is
// writable (root may write any file, so this holds for other users only).
TEST_F(FileReplacementTest, AReadOnlyFileIsNotReplaced) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write every file";
    const std::string path = tmp.file("locked.ply");
    ASSERT_TRUE(support::writeFileBytes(path, "old"));
    fs::permissions(path, fs::perms::owner_read);
    EXPECT_FALSE(replace(path, "new"));
    EXPECT_EQ(snapshot(tmp.path()), (std::map<std::string, std::string>{{"locked.ply", "old"}}));
}

// The file a link points to is replaced and the link stays a link, also
// through a chain of relative links; a loop of links saves nothing.
TEST_F(FileReplacementTest, LinksAreFollowedToTheFileTheyName) {
    fs::create_directory(tmp.file("real"));
    const std::string real = tmp.file("real/model.ply");
    ASSERT_TRUE(support::writeFileBytes(real, "old"));
    fs::create_symlink("real/model.ply", tmp.file("hop.ply"));
    fs::create_symlink("hop.ply", tmp.file("link.ply"));
    ASSERT_TRUE(replace(tmp.file("link.ply"), "new"));
    EXPECT_EQ(support::readFileBytes(real), "new");
    EXPECT_TRUE(fs::is_symlink(tmp.file("link.ply")));
    EXPECT_TRUE(fs::is_symlink(tmp.file("hop.ply")));
    EXPECT_EQ(fs::read_symlink(tmp.file("link.ply")), "hop.ply");
    EXPECT_EQ(snapshot(tmp.file("real")), (std::map<std::string, std::string>{{"model.ply", "new"}}));

    // A link to a name not made yet makes that file.
    fs::create_symlink("real/later.ply", tmp.file("later.ply"));
    ASSERT_TRUE(replace(tmp.file("later.ply"), "made"));
    EXPECT_EQ(support::readFileBytes(tmp.file("real/later.ply")), "made");

    fs::create_symlink("loop2.ply", tmp.file("loop1.ply"));
    fs::create_symlink("loop1.ply", tmp.file("loop2.ply"));
    EXPECT_FALSE(replace(tmp.file("loop1.ply"), "x"));
}

// Named pipes, sockets, devices and folders are refused without being opened
// (a pipe with no reader would block an open for writing) or replaced, also
// behind a link.
TEST_F(FileReplacementTest, OnlyRegularFilesAreReplaced) {
    fs::create_directory(tmp.file("special"));
    const std::string fifo = tmp.file("special/pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = tmp.file("special/folder");
    fs::create_directory(folder);
    std::vector<std::string> targets = {fifo, folder};
    const std::string device = tmp.file("special/null");
    if (mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) targets.push_back(device);
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        const std::string link = tmp.file("link-" + fs::path(target).filename().string());
        fs::create_symlink(target, link);
        const auto special = snapshot(tmp.file("special"));
        const auto top = snapshot(tmp.path());
        EXPECT_FALSE(replace(target, "data"));
        EXPECT_FALSE(replace(link, "data"));
        EXPECT_EQ(snapshot(tmp.file("special")), special);
        EXPECT_EQ(snapshot(tmp.path()), top);
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// A target refused, or a temporary file the system does not make, names the
// path as given and the reason: the system's, or "not a regular file".
TEST_F(FileReplacementTest, ARefusedSaveNamesThePathAndWhy) {
    ASSERT_TRUE(support::writeFileBytes(tmp.file("plain"), "x"));
    fs::create_directory(tmp.file("folder"));
    ASSERT_EQ(mkfifo(tmp.file("pipe").c_str(), 0600), 0);
    fs::create_symlink("loop2", tmp.file("loop1"));
    fs::create_symlink("loop1", tmp.file("loop2"));
    fs::create_directory(tmp.file("locked"));
    fs::permissions(tmp.file("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    const struct {
        std::string path;
        std::error_code why;
        bool asRoot;  // root makes files in any folder
    } cases[] = {
        {tmp.file("folder"), std::make_error_code(std::errc::is_a_directory), true},
        {tmp.file("plain/inside"), std::make_error_code(std::errc::not_a_directory), true},
        {tmp.file("gone/inside"), std::make_error_code(std::errc::no_such_file_or_directory), true},
        {tmp.file("pipe"), make_error_code(zq::WriteError::NotARegularFile), true},
        {"/dev/full", make_error_code(zq::WriteError::NotARegularFile), true},  // a device is never written
        {tmp.file("loop1"), std::make_error_code(std::errc::too_many_symbolic_link_levels), true},
        {tmp.file("locked/inside"), std::make_error_code(std::errc::permission_denied), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        if (!c.asRoot && geteuid() == 0) continue;
        zq::FileReplacement out;
        EXPECT_FALSE(out.open(c.path));
        EXPECT_FALSE(out.write("data", 4));
        const zq::WriteResult result = out.commit();
        EXPECT_FALSE(result);
        EXPECT_EQ(result.error(), c.why) << result.error().message();
        EXPECT_EQ(result.path(), c.path);
        EXPECT_EQ(out.error(), c.why) << "the first reason stays";
    }
}

// The child's exit status for a mount it may not make.
constexpr int kCannotMount = 200;

// Replaces a 1000-byte file in a fresh 64 KiB file system (a private mount
// of its own, gone with the process) by 200000 bytes; runs in a child
// process and exits with the error number of the failed commit (0: it was
// written), kCannotMount without the right to mount, or 201 when the old
// file changed.
[[noreturn]] void overfillSmallDisk(const std::string& folder) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
        _exit(kCannotMount);
    const std::string path = folder + "/model.zvr";
    const std::string old(1000, 'o');
    if (!support::writeFileBytes(path, old)) _exit(kCannotMount);
    zq::FileReplacement out;
    const std::string fresh(200000, 'n');
    const zq::WriteResult result =
        out.open(path) && out.write(fresh.data(), fresh.size()) ? out.commit() : out.result();
    if (support::readFileBytes(path) != old) _exit(201);
    _exit(result ? 0 : result.error().value());
}

// The system's own refusals of a write reach the caller: a file system
// that runs full, where one may be mounted (root), and a file size limit.
// Each leaves the old file.
TEST_F(FileReplacementTest, AWriteTheSystemRefusesIsReportedWithItsReason) {
    fs::create_directory(tmp.file("small"));
    std::fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) overfillSmallDisk(tmp.file("small"));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) != kCannotMount)
        EXPECT_EQ(WEXITSTATUS(status), ENOSPC) << "0: reported as written, 201: the old file changed";
    else
        std::printf("no file system of 64 KiB: mounting is not allowed here\n");

    const std::string path = tmp.file("limited.zvr");
    ASSERT_TRUE(support::writeFileBytes(path, "old"));
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 4096;
    void (*handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    zq::FileReplacement out;
    const std::string fresh(10000, 'n');
    const bool wrote = out.open(path) && out.write(fresh.data(), fresh.size());
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, handler);
    EXPECT_FALSE(wrote);
    const zq::WriteResult result = out.commit();
    EXPECT_FALSE(result);
    EXPECT_EQ(result.error(), std::make_error_code(std::errc::file_too_large)) << result.error().message();
    EXPECT_EQ(result.path(), path);
    EXPECT_EQ(snapshot(tmp.path()), (std::map<std::string, std::string>{{"limited.zvr", "old"}, {"small", "special 2"}}));
}

// Leftovers of a save that never finished are removed by the next save of
// that target; every other file stays, and so do the temporary files of
// running processes and those this process still holds.
TEST_F(FileReplacementTest, LeftoversOfKilledSavesAreRemovedOnTheNextSave) {
    const std::string path = tmp.file("model.zvr");
    ASSERT_TRUE(support::writeFileBytes(path, "old"));
    const std::string dead = std::to_string(endedProcess());
    const std::string self = std::to_string(getpid());
    const std::string running = std::to_string(getppid());
    const std::string stale[] = {
        ".model.zvr." + dead + "-0.tmp",
        ".model.zvr." + dead + "-17.tmp",
        ".model.zvr." + self + "-999999.tmp",  // this process's, held by nobody
    };
    const std::string kept[] = {
        ".model.zvr." + running + "-3.tmp",  // a save still running
        ".model.zvr.notes.tmp",
        ".model.zvr." + dead + "-0.tmp.bak",
        ".model.zvr." + dead + ".tmp",
        ".model.zvr.-1.tmp",
        "model.zvr." + dead + "-0.tmp",
        ".other.zvr." + dead + "-0.tmp",
        ".model.zvr.x" + dead + "-0.tmp",
        "model.zvr.bak",
    };
    for (const std::string& name : stale) ASSERT_TRUE(support::writeFileBytes(tmp.file(name), "left"));
    for (const std::string& name : kept) ASSERT_TRUE(support::writeFileBytes(tmp.file(name), "mine"));
    const std::string folderLike = ".model.zvr." + dead + "-5.tmp";
    fs::create_directory(tmp.file(folderLike));

    zq::FileReplacement held;  // another save of this process, still open
    ASSERT_TRUE(held.open(path));
    const std::string heldName = fs::path(held.temporaryPath()).filename().string();

    ASSERT_TRUE(replace(path, "new"));
    std::map<std::string, std::string> expected = {{"model.zvr", "new"}, {folderLike, "special 2"}, {heldName, ""}};
    for (const std::string& name : kept) expected[name] = "mine";
    EXPECT_EQ(snapshot(tmp.path()), expected);
    held.discard();
    EXPECT_FALSE(fs::exists(tmp.file(heldName)));
}

}  // namespace
