#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "document/ProjectFile.h"
#include "support/SampleStage.h"
#include "support/TempDir.h"

namespace {

using support::readFileBytes;
using support::TempDir;

int filesIn(const std::filesystem::path& dir) {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

TEST(ProjectFileTest, RoundTripIsByteIdenticalAndKeepsTheDocument) {
    TempDir dir;
    Stage original = support::makeSampleStage();
    const std::string first = dir.file("first.zvr"), second = dir.file("second.zvr");
    ASSERT_NE(saveDocument(first.c_str(), original), nullptr);

    Stage loaded;
    const char* path = loadDocument(first.c_str(), loaded);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path), first);
    support::meshStage(loaded);  // as the editor does after opening
    ASSERT_NE(saveDocument(second.c_str(), loaded), nullptr);

    const std::string a = readFileBytes(first), b = readFileBytes(second);
    EXPECT_GT(a.size(), 1000u);
    EXPECT_TRUE(a == b) << "second save differs";
    support::expectSameDocument(original, loaded);
    EXPECT_EQ(loaded.units.data[1]->layers.count(), 20);
    EXPECT_EQ(loaded.units.data[0]->palette.count(), 200);
}

TEST(ProjectFileTest, SavePathsGainTheProjectExtension) {
    TempDir dir;
    struct Case {
        const char* given;
        const char* saved;
    } cases[] = {{"plain", "plain.zvr"}, {"named.zvr", "named.zvr"}, {"upper.ZVR", "upper.ZVR.zvr"}, {"other.vox", "other.vox.zvr"}};
    Stage s;
    for (const Case& c : cases) {
        const char* got = saveDocument(dir.file(c.given).c_str(), s);
        ASSERT_NE(got, nullptr) << c.given;
        EXPECT_EQ(std::string(got), dir.file(c.saved));
        EXPECT_TRUE(std::filesystem::is_regular_file(dir.file(c.saved)));
    }
    EXPECT_EQ(saveDocument(nullptr, s), nullptr);
    EXPECT_EQ(filesIn(dir.path()), 4);  // no temporary file left behind
}

TEST(ProjectFileTest, FailedSaveKeepsTheOldFile) {
    TempDir dir;
    const std::string target = dir.file("keep.zvr");
    ASSERT_TRUE(support::writeFileBytes(target, "old bytes"));

    Stage bad;  // a colour index the format cannot hold
    Model& m = *(*bad.currentUnit())->layers.data[0];
    m.state.data[0] = 127;
    m.color.data[0] = 300;
    EXPECT_EQ(saveDocument(target.c_str(), bad), nullptr);
    EXPECT_EQ(readFileBytes(target), "old bytes");

    // A folder where the file should be, and a folder that does not exist.
    std::filesystem::create_directory(dir.file("folder.zvr"));
    Stage good;
    EXPECT_EQ(saveDocument(dir.file("folder.zvr").c_str(), good), nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder.zvr")));
    EXPECT_EQ(saveDocument(dir.file("missing/x.zvr").c_str(), good), nullptr);
    EXPECT_EQ(filesIn(dir.path()), 2);

    // A good save replaces the file and keeps its permissions.
    std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_NE(saveDocument(target.c_str(), good), nullptr);
    EXPECT_EQ(readFileBytes(target).substr(0, 10), "(.zvr)1.0\n");
    EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(ProjectFileTest, LoadFailuresReturnNull) {
    TempDir dir;
    support::writeFileBytes(dir.file("empty.zvr"), "");
    support::writeFileBytes(dir.file("junk.zvr"), "not a container");
    support::writeFileBytes(dir.file("wrong.zvr"), "(.zvr)1.0\n[unit]\n (name)u\n");
    const auto vox = support::makeVox({{{1, 1, 1}, {0, 0, 0, 1}}});
    support::writeFileBytes(dir.file("upper.VOX"), std::string(vox.begin(), vox.end()));
    struct Case {
        std::string path;
        std::string printed;
    } cases[] = {
        {dir.file("missing.zvr"), ""},
        {dir.file("empty.zvr"), ""},
        {dir.path().string(), ""},
        {dir.file("junk.zvr"), "zqio:format error\n"},
        {dir.file("wrong.zvr"), ""},               // no palette: the convert error is silent
        {dir.file("upper.VOX"), "zqio:format error\n"},  // read as a project file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Stage s;
        testing::internal::CaptureStdout();
        EXPECT_EQ(loadDocument(c.path.c_str(), s), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    }
    Stage s;
    EXPECT_EQ(loadDocument(nullptr, s), nullptr);
}

TEST(ProjectFileTest, VoxFilesLoadUnderTheProjectName) {
    TempDir dir;
    const auto vox = support::makeVox({{{2, 2, 2}, {0, 0, 0, 1, 1, 1, 1, 2}}});
    const std::string path = dir.file("model.vox");
    ASSERT_TRUE(support::writeFileBytes(path, std::string(vox.begin(), vox.end())));
    Stage s;
    testing::internal::CaptureStdout();
    const char* got = loadDocument(path.c_str(), s);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got), dir.file("model.zvr"));
    EXPECT_EQ((*s.currentUnit())->layers.data[0]->size[0], 8);
}

TEST(ProjectFileTest, ImportAppendsUnitsAndKeepsTheCurrentOne) {
    TempDir dir;
    Stage two;
    two.addUnit(-1);
    Model& m = *two.units.data[1]->layers.data[0];
    m.state.data[0] = 127;
    m.color.data[0] = 0;
    two.insertLayout(-1);
    two.layout(0)->unit = two.units.data[0];
    const std::string path = dir.file("two.zvr");
    ASSERT_NE(saveDocument(path.c_str(), two), nullptr);

    Stage doc;
    doc.addUnit(-1);
    doc.addUnit(-1);
    doc.unitIndex = 1;
    ASSERT_TRUE(importUnits(path, doc));
    EXPECT_EQ(doc.units.count(), 5);
    EXPECT_EQ(doc.unitIndex, 1);
    EXPECT_EQ(doc.layouts.count(), 0);
    EXPECT_GT(doc.units.data[4]->layers.data[0]->mesh->triangleCount(), 0);
    EXPECT_GT(doc.units.data[4]->merged->mesh->triangleCount(), 0);
}

TEST(ProjectFileTest, FailedImportLeavesTheDocument) {
    TempDir dir;
    support::writeFileBytes(dir.file("bad.zvr"), "(.zvr)1.0\n[unit]\n (name)u\n (size)0,0,0\n {palette}0,\n [model]\n  (name)a\n");
    Stage doc = support::makeSampleStage();
    const Stage before = doc;
    EXPECT_FALSE(importUnits(dir.file("bad.zvr"), doc));
    ASSERT_EQ(doc.units.count(), before.units.count());
    for (int i = 0; i < doc.units.count(); ++i) EXPECT_EQ(doc.units.data[i], before.units.data[i]);
    EXPECT_EQ(doc.layouts.count(), before.layouts.count());
    EXPECT_EQ(doc.unitIndex, before.unitIndex);
}

}  // namespace
