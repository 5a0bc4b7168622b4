// Every file the editor writes, failing at every point of its write: the
// unit and stage meshes of every export format (with the texture a format
// writes beside its file), the SVG blueprint, the rendered picture ("save png") and the
// project file. Each writer first writes one document successfully, then a
// different one with a fault armed (zq::FileReplacement::faults: a full disk
// after N bytes, a temporary file that cannot be made, a failing sync or
// rename, for the first and for the second file of a pair); afterwards the
// folder must hold exactly the old files, byte for byte, and nothing else,
// and the writer must name the file that failed and the fault's reason.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "document/ProjectFile.h"
#include "document/Unit.h"
#include "export/BlueprintSvg.h"
#include "export/ExportFormat.h"
#include "export/StageExport.h"
#include "export/TriangleAtlas.h"
#include "export/UnitExport.h"
#include "render/RenderPng.h"
#include "support/ExportFixtures.h"
#include "support/SampleStage.h"
#include "support/TempDir.h"
#include "zq/FileReplacement.h"

namespace fs = std::filesystem;

namespace {

// Every file of a folder with its size and a hash of its bytes.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string bytes = support::readFileBytes(e.path().string());
        out[e.path().filename().string()] =
            std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes));
    }
    return out;
}

// One writer: the files it writes in the order it writes them, and a run
// that writes the old (false) or the new (true) document into a folder.
struct Writer {
    std::string name;
    std::vector<std::string> files;
    std::function<zq::WriteResult(const support::TempDir& dir, bool newer)> run;
};

zq::Mem2<zq::Col4> picture(zq::Col4 c) {
    zq::Mem2<zq::Col4> p(32, 24);
    p.fill(c);
    return p;
}

std::vector<Writer> writers() {
    static const std::shared_ptr<Unit> cube = support::makeDefaultCube();
    static const std::shared_ptr<Unit> figure = support::makeFigureUnit();
    static const Stage stage = [] {
        Stage s = support::makeSampleStage();
        support::meshStage(s);
        return s;
    }();
    // The files a format writes: its texture first, when it has one.
    auto filesOf = [](const std::string& file, const ExportFormat& format) {
        std::vector<std::string> files;
        if (format.atlasSuffix) files.push_back(atlasPaths(file, format.atlasSuffix).png);
        files.push_back(file);
        return files;
    };
    std::vector<Writer> all;
    for (const ExportFormat* f : exportFormats()) {
        const std::string m = std::string("m.") + f->dialog.extension, s = std::string("s.") + f->dialog.extension;
        if (f->writeUnit)
            all.push_back({std::string("unit ") + f->name, filesOf(m, *f),
                           [m, f](const support::TempDir& dir, bool newer) {
                               return writeUnitMesh(dir.file(m).c_str(), newer ? *figure : *cube, 0.5, *f);
                           }});
        if (f->writeStage)
            all.push_back({std::string("stage ") + f->name, filesOf(s, *f),
                           [s, f](const support::TempDir& dir, bool newer) {
                               return writeStageMesh(dir.file(s).c_str(), stage, newer ? 2.0 : 1.0, *f);
                           }});
    }
    const Writer others[] = {
        {"blueprint svg", {"b.svg"},
         [](const support::TempDir& dir, bool newer) {
             return writeBlueprintSvg(dir.file("b.svg").c_str(), newer ? *figure : *cube, 297, 210, 3.0);
         }},
        {"save png", {"shot.png"},
         [](const support::TempDir& dir, bool newer) {
             return writePng(dir.file("shot.png"), picture(newer ? zq::Col4{9, 8, 7, 255} : zq::Col4{1, 2, 3, 4}));
         }},
        {"project save", {"p.zvr"},
         [](const support::TempDir& dir, bool newer) {
             const Stage empty;
             zq::WriteResult written;
             saveDocument(dir.file("p.zvr").c_str(), newer ? stage : empty, &written);
             return written;
         }},
    };
    all.insert(all.end(), std::begin(others), std::end(others));
    return all;
}

struct FailurePoint {
    const char* name;
    int file;  // the file of the writer it hits (0 first, 1 second)
    std::function<zq::FileReplacement::Faults(const std::vector<long long>& sizes)> faults;
    std::errc why;  // the reason the faults give (FileReplacement.h)
};

std::vector<FailurePoint> failurePoints() {
    using F = zq::FileReplacement::Faults;
    const std::errc full = std::errc::no_space_on_device, device = std::errc::io_error;
    return {
        {"no temporary file", 0, [](auto&) { return F{-1, 0, -1, -1}; }, full},
        {"disk full at once", 0, [](auto&) { return F{0, -1, -1, -1}; }, full},
        {"disk full midway", 0, [](auto& s) { return F{s[0] / 2, -1, -1, -1}; }, full},
        {"disk full at the last byte", 0, [](auto& s) { return F{s[0] - 1, -1, -1, -1}; }, full},
        {"sync fails", 0, [](auto&) { return F{-1, -1, 0, -1}; }, device},
        {"rename fails", 0, [](auto&) { return F{-1, -1, -1, 0}; }, device},
        {"second: no temporary file", 1, [](auto&) { return F{-1, 1, -1, -1}; }, full},
        {"second: disk full midway", 1, [](auto& s) { return F{s[0] + s[1] / 2, -1, -1, -1}; }, full},
        {"second: sync fails", 1, [](auto&) { return F{-1, -1, 1, -1}; }, device},
        {"second: rename fails", 1, [](auto&) { return F{-1, -1, -1, 1}; }, device},
    };
}

class ExportWritesTest : public ::testing::Test {
protected:
    ~ExportWritesTest() override { zq::FileReplacement::faults = {}; }
};

TEST_F(ExportWritesTest, AFailureAtAnyPointLeavesEveryOldFileAsItWas) {
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.name);
        // The sizes of the new files, for the failure points inside them.
        std::vector<long long> sizes;
        {
            support::TempDir ref;
            testing::internal::CaptureStdout();
            ASSERT_TRUE(w.run(ref, true));
            testing::internal::GetCapturedStdout();
            const auto files = snapshot(ref.path());
            ASSERT_EQ(files.size(), w.files.size());
            for (const std::string& f : w.files) sizes.push_back((long long)fs::file_size(ref.file(f)));
        }
        for (const FailurePoint& p : failurePoints()) {
            if (p.file >= int(w.files.size())) continue;
            SCOPED_TRACE(p.name);
            for (bool oldFiles : {true, false}) {
                support::TempDir dir;
                testing::internal::CaptureStdout();
                if (oldFiles) {
                    ASSERT_TRUE(w.run(dir, false));
                }
                const auto before = snapshot(dir.path());
                if (oldFiles) {
                    ASSERT_EQ(before.size(), w.files.size());
                }
                zq::FileReplacement::faults = p.faults(sizes);
                const zq::WriteResult written = w.run(dir, true);
                zq::FileReplacement::faults = {};
                testing::internal::GetCapturedStdout();
                EXPECT_FALSE(written) << (oldFiles ? "over old files" : "new names");
                EXPECT_EQ(snapshot(dir.path()), before) << (oldFiles ? "over old files" : "new names");
                EXPECT_EQ(written.error(), std::make_error_code(p.why)) << written.error().message();
                EXPECT_EQ(written.path(), dir.file(w.files[size_t(p.file)])) << "the file that failed";
            }
        }
        // Without a fault the new document replaces the old one whole.
        support::TempDir dir;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(w.run(dir, false));
        ASSERT_TRUE(w.run(dir, true));
        testing::internal::GetCapturedStdout();
        const auto after = snapshot(dir.path());
        ASSERT_EQ(after.size(), w.files.size());
        for (size_t k = 0; k < w.files.size(); ++k) EXPECT_EQ((long long)fs::file_size(dir.file(w.files[k])), sizes[k]);
    }
}

// The owner and group of a file, "uid:gid"; "none" when it cannot be read.
std::string ownerOf(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return "none";
    return std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
}

// Two users other than root, who need no account: the files' owner and
// the user who exports over them.
constexpr uid_t kOwner = 65534;
constexpr uid_t kOther = 65533;

TEST_F(ExportWritesTest, AFailedWriteOverAnotherUsersFileInAStickyFolderLeavesNothingBehind) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as two users needs root";
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.name);
        support::TempDir dir;
        ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
        for (const std::string& f : w.files) {
            ASSERT_TRUE(support::writeFileBytes(dir.file(f), "old " + f));
            ASSERT_EQ(::chown(dir.file(f).c_str(), kOwner, kOwner), 0);
            ASSERT_EQ(::chmod(dir.file(f).c_str(), 0666), 0);
        }
        const auto before = snapshot(dir.path());
        std::fflush(stdout);
        // The writers run no parallel loops, so a forked child may run them.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kOther) != 0 || ::setuid(kOther) != 0) ::_exit(3);
            ::_exit(w.run(dir, true) ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the write succeeded, 3: the user could not be changed";
        EXPECT_EQ(snapshot(dir.path()), before);
        for (const std::string& f : w.files) EXPECT_EQ(ownerOf(dir.file(f)), "65534:65534") << f;
    }
}

TEST_F(ExportWritesTest, AWriteByRootOverAnotherUsersFileKeepsItsOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.name);
        support::TempDir dir;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(w.run(dir, false));
        for (const std::string& f : w.files) ASSERT_EQ(::chown(dir.file(f).c_str(), kOwner, kOther), 0);
        const auto before = snapshot(dir.path());
        ASSERT_TRUE(w.run(dir, true));
        testing::internal::GetCapturedStdout();
        EXPECT_NE(snapshot(dir.path()), before);
        for (const std::string& f : w.files) EXPECT_EQ(ownerOf(dir.file(f)), "65534:65533") << f;
    }
}

}  // namespace
