/*
 * Saves stages to project files, loads and imports them again, and checks the returned path, the
 * reason for a refusal and what is left on disk. Each test works in a temporary folder of its own,
 * where filesIn shows whether a save left extra files. Saving and loading return a path on success
 * and null on failure, and a failure has to leave the old file or the open document as it was.
 * Write faults are injected through a static member that all saves share, so a test that sets it
 * must reset it. Where a loader may print, standard output is captured around the call.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "document/ProjectFile.h"
#include "support/SampleStage.h"
#include "support/TempDir.h"
#include "zq/FileReplacement.h"

namespace {

using support::readFileBytes;
using support::TempDir;

// Counts the entries directly in the folder, subfolders and links included, without going into
// them.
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
    // Guards the comparison below: two files that could not be read might both come back empty and
    // would then count as equal.
    EXPECT_GT(a.size(), 1000u);
    // Compared as a plain truth value so that a failure does not print two whole binary files.
    EXPECT_TRUE(a == b) << "second save differs";
    support::expectSameDocument(original, loaded);
    // 20 layers is the most a unit may hold, as a file with 21 is refused as too large, so this
    // also covers a full unit.
    EXPECT_EQ(loaded.units.data[1]->layers.count(), 20);
    EXPECT_EQ(loaded.units.data[0]->palette.count(), 200);
}

TEST(ProjectFileTest, SavePathsGainTheProjectExtension) {
    TempDir dir;
    // Only a name that ends in exactly .zvr is kept. The test for the ending minds upper and lower
    // case, so upper.ZVR gains a second one, and a foreign ending such as .vox is not replaced but
    // added to.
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
    // Without a path there is nothing to write, and the answer is null as for any failed save.
    EXPECT_EQ(saveDocument(nullptr, s), nullptr);
    EXPECT_EQ(filesIn(dir.path()), 4);  // no temporary file left behind
}

TEST(ProjectFileTest, FailedSaveKeepsTheOldFile) {
    TempDir dir;
    const std::string target = dir.file("keep.zvr");
    ASSERT_TRUE(support::writeFileBytes(target, "old bytes"));

    Stage bad;  // a colour index the format cannot hold
    // A new stage already has a current unit with one layer, so no unit has to be added before a
    // voxel is set.
    Model& m = *(*bad.currentUnit())->layers.data[0];
    // New voxels have the state -127; 127 is the state that voxels with a colour read back with.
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
    // These are keep.zvr and folder.zvr; a third entry would be the remains of one of the failed
    // saves.
    EXPECT_EQ(filesIn(dir.path()), 2);

    // A good save replaces the file and keeps its permissions.
    std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_NE(saveDocument(target.c_str(), good), nullptr);
    // The ten characters are the version line that opens a project file.
    EXPECT_EQ(readFileBytes(target).substr(0, 10), "(.zvr)1.0\n");
    EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// A save that writes nothing says which file it tried (with the extension
// it added) and why: the writer's refusal, or the system's where the file
// could not be made or written.
TEST(ProjectFileTest, AFailedSaveSaysWhichFileAndWhy) {
    TempDir dir;
    // This is an ordinary file, so the path plain/a asks for an entry inside something that is no
    // folder.
    ASSERT_TRUE(support::writeFileBytes(dir.file("plain"), "x"));
    std::filesystem::create_directory(dir.file("folder.zvr"));
    Stage bad;  // a colour index the format cannot hold
    Model& m = *(*bad.currentUnit())->layers.data[0];
    m.state.data[0] = 127;
    m.color.data[0] = 300;
    const Stage good;
    // The stages are held by reference and must outlive the table. The faults go by position: 100
    // in the first place makes the save end for lack of space, 0 in the third makes it end in an
    // I/O error, and the cases without faults fail by themselves.
    const struct {
        const char* what;
        const Stage& stage;
        std::string path, tried;
        zq::FileReplacement::Faults faults;
        std::error_code why;
    } cases[] = {
        {"unstorable", bad, dir.file("a"), dir.file("a.zvr"), {}, make_error_code(zq::WriteError::Unstorable)},
        {"a folder", good, dir.file("folder.zvr"), dir.file("folder.zvr"), {}, std::make_error_code(std::errc::is_a_directory)},
        {"under a file", good, dir.file("plain/a"), dir.file("plain/a.zvr"), {}, std::make_error_code(std::errc::not_a_directory)},
        {"a full disk", good, dir.file("b.zvr"), dir.file("b.zvr"), {100, -1, -1, -1}, std::make_error_code(std::errc::no_space_on_device)},
        {"a failed sync", good, dir.file("b.zvr"), dir.file("b.zvr"), {-1, -1, 0, -1}, std::make_error_code(std::errc::io_error)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zq::WriteResult why;
        // The faults act on every save in the process, so they are set just before the call and
        // cleared right after it. Left in place, they would also break the save at the end, which
        // has to succeed.
        zq::FileReplacement::faults = c.faults;
        EXPECT_EQ(saveDocument(c.path.c_str(), c.stage, &why), nullptr);
        zq::FileReplacement::faults = {};
        EXPECT_FALSE(why);
        EXPECT_EQ(why.error(), c.why) << why.error().message();
        // The path reported is the one with the extension added: a becomes a.zvr, even though no
        // such file was made.
        EXPECT_EQ(why.path(), c.tried);
    }
    // Only the file and the folder made at the start remain after five failed saves.
    EXPECT_EQ(filesIn(dir.path()), 2);
    // Starts from an old failure, so a successful save that left the result untouched would still
    // report it.
    zq::WriteResult why = zq::WriteResult::systemError(EIO, "stale");
    EXPECT_NE(saveDocument(dir.file("b").c_str(), good, &why), nullptr);
    EXPECT_TRUE(why) << "a save that wrote says so";
}

TEST(ProjectFileTest, LoadFailuresReturnNullAndSayWhy) {
    TempDir dir;
    // Keeps the bytes of a sound project for the cases that cut it short or take away its
    // permissions.
    std::string full;
    {
        const std::string whole = dir.file("whole.zvr");
        ASSERT_NE(saveDocument(whole.c_str(), support::makeSampleStage()), nullptr);
        full = readFileBytes(whole);
    }
    std::string manyLayers = "(.zvr)1.0\n[unit]\n (name)u\n {palette}0,\n";
    // 21 layers, one more than a unit holds; the text is otherwise well formed, so it is refused
    // as too large and not as damaged.
    for (int k = 0; k < 21; ++k) manyLayers += " [model]\n  (name)a\n";
    support::writeFileBytes(dir.file("empty.zvr"), "");
    support::writeFileBytes(dir.file("notes.zvr"), "a text file\nwith two lines\n");
    support::writeFileBytes(dir.file("other.zvr"), "(name)x\n");  // a container, but no project
    support::writeFileBytes(dir.file("cut.zvr"), full.substr(0, full.find("{bin0}") + 10));  // ends inside a blob
    support::writeFileBytes(dir.file("wrong.zvr"), "(.zvr)1.0\n[unit]\n (name)u\n");
    support::writeFileBytes(dir.file("layers.zvr"), manyLayers);
    const auto vox = support::makeVox({{{1, 1, 1}, {0, 0, 0, 1}}});
    support::writeFileBytes(dir.file("upper.VOX"), std::string(vox.begin(), vox.end()));
    // Without its last 8 bytes the model still starts as a VOX file but ends too early, which
    // makes it damaged. The plain text under the same extension is no document at all.
    support::writeFileBytes(dir.file("cut.vox"), std::string(vox.begin(), vox.end() - 8));
    support::writeFileBytes(dir.file("text.vox"), "not a model");
    std::filesystem::create_directory(dir.file("folder.zvr"));
    using enum LoadError;
    // printed is the exact text expected on standard output, so a case with an empty string also
    // checks that the loader stays silent.
    struct Case {
        std::string path;
        std::string printed;
        LoadError why;
    } cases[] = {
        {dir.file("missing.zvr"), "", CannotOpen},
        {dir.file("missing.vox"), "", CannotOpen},
        {dir.path().string(), "", CannotOpen},
        {dir.file("folder.zvr"), "", CannotOpen},
        {dir.file("empty.zvr"), "", NotADocument},
        {dir.file("notes.zvr"), "zqio:format error\n", NotADocument},
        {dir.file("other.zvr"), "", NotADocument},
        {dir.file("upper.VOX"), "zqio:format error\n", NotADocument},  // read as a project file
        {dir.file("text.vox"), "", NotADocument},
        {dir.file("cut.zvr"), "zqio:format error\n", Damaged},
        {dir.file("wrong.zvr"), "", Damaged},  // no palette: the convert error is silent
        {dir.file("cut.vox"), "", Damaged},
        {dir.file("layers.zvr"), "", TooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Stage s;
        // No case expects None, so a loader that failed without giving a reason would be caught.
        LoadError why = None;
        // Captured for each case separately, or the output of one file would be counted for the
        // next.
        testing::internal::CaptureStdout();
        EXPECT_EQ(loadDocument(c.path.c_str(), s, &why), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(why, c.why);
    }
    Stage s;
    LoadError why = None;
    EXPECT_EQ(loadDocument(nullptr, s, &why), nullptr);
    EXPECT_EQ(why, CannotOpen);
    // Without read permission (root reads every file, so only others can check).
    if (geteuid() != 0) {
        const std::string locked = dir.file("locked.zvr");
        // Holds a sound project, so only the missing permission can be the cause of the refusal.
        ASSERT_TRUE(support::writeFileBytes(locked, full));
        std::filesystem::permissions(locked, std::filesystem::perms::none);
        EXPECT_EQ(loadDocument(locked.c_str(), s, &why), nullptr);
        EXPECT_EQ(why, CannotOpen);
    }
    // why still holds the last failure here, so this also checks that a successful load sets it
    // back to None.
    ASSERT_NE(loadDocument(dir.file("whole.zvr").c_str(), s, &why), nullptr);
    EXPECT_EQ(why, None);
}

TEST(ProjectFileTest, SavingThroughALinkReplacesItsTargetAndKeepsTheLink) {
    namespace fs = std::filesystem;
    TempDir dir;
    fs::create_directory(dir.file("real"));
    Stage doc = support::makeSampleStage();
    std::string expected;
    {
        const std::string plain = dir.file("plain.zvr");
        ASSERT_NE(saveDocument(plain.c_str(), doc), nullptr);
        // Saving the same stage gives the same bytes, as the round trip test shows, so one plain
        // save can serve as the expected content for all the links.
        expected = readFileBytes(plain);
        fs::remove(plain);
    }
    const std::string target = dir.file("real/ship.zvr");
    // A relative link is resolved from the folder it lies in. For the link to a link, c.zvr leads
    // to real/hop.zvr, whose text ship.zvr then means real/ship.zvr.
    struct Case {
        const char* what;
        std::string link;
        std::vector<std::pair<std::string, std::string>> links;  // (link, what it holds), made in order
    } cases[] = {
        {"relative link", dir.file("a.zvr"), {{dir.file("a.zvr"), "real/ship.zvr"}}},
        {"absolute link", dir.file("b.zvr"), {{dir.file("b.zvr"), target}}},
        {"link to a link", dir.file("c.zvr"), {{dir.file("real/hop.zvr"), "ship.zvr"}, {dir.file("c.zvr"), "real/hop.zvr"}}},
    };
    // Read and write for the owner and read for the group, 640 in octal, which differs from the
    // common default of 644.
    const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round puts the old bytes and permissions back; otherwise the result of the round
        // before would satisfy the checks even if nothing were written.
        ASSERT_TRUE(support::writeFileBytes(target, "old bytes"));
        fs::permissions(target, mode);
        for (const auto& [link, to] : c.links) fs::create_symlink(to, link);
        const char* saved = saveDocument(c.link.c_str(), doc);
        ASSERT_NE(saved, nullptr);
        EXPECT_EQ(std::string(saved), c.link) << "the document keeps the path it was given";
        // Every link on the way has to be a link still and hold the same text, so the save may
        // replace only the file at the end.
        for (const auto& [link, to] : c.links) {
            EXPECT_TRUE(fs::is_symlink(link));
            EXPECT_EQ(fs::read_symlink(link).string(), to);
        }
        EXPECT_EQ(readFileBytes(target), expected);
        EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, mode);
        // Removing a link takes away the link alone and leaves its target for the next round.
        for (const auto& [link, to] : c.links) fs::remove(link);
    }
    // Only ship.zvr is left, as the hop link was removed with its round.
    EXPECT_EQ(filesIn(dir.file("real")), 1) << "no temporary file left behind";

    // A link to a file not made yet makes it; a loop of links saves nothing.
    fs::create_symlink("real/new.zvr", dir.file("new.zvr"));
    ASSERT_NE(saveDocument(dir.file("new.zvr").c_str(), doc), nullptr);
    // is_symlink looks at the link itself without following it, so it also works for the loop
    // below, where following would never reach a file.
    EXPECT_TRUE(fs::is_symlink(dir.file("new.zvr")));
    EXPECT_EQ(readFileBytes(dir.file("real/new.zvr")), expected);
    fs::create_symlink("loop2.zvr", dir.file("loop1.zvr"));
    fs::create_symlink("loop1.zvr", dir.file("loop2.zvr"));
    EXPECT_EQ(saveDocument(dir.file("loop1.zvr").c_str(), doc), nullptr);
    EXPECT_TRUE(fs::is_symlink(dir.file("loop1.zvr")));
}

TEST(ProjectFileTest, VoxFilesLoadUnderTheProjectName) {
    TempDir dir;
    // Two voxels, each given as x, y, z and colour index: (0,0,0) with colour 1 and (1,1,1) with
    // colour 2.
    const auto vox = support::makeVox({{{2, 2, 2}, {0, 0, 0, 1, 1, 1, 1, 2}}});
    const std::string path = dir.file("model.vox");
    ASSERT_TRUE(support::writeFileBytes(path, std::string(vox.begin(), vox.end())));
    Stage s;
    testing::internal::CaptureStdout();
    const char* got = loadDocument(path.c_str(), s);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(got, nullptr);
    // The returned path ends in .zvr although only the .vox file exists, so a later save to it
    // leaves the model file alone.
    EXPECT_EQ(std::string(got), dir.file("model.zvr"));
    // The model is 2 voxels wide, but its layer comes out 8 wide.
    EXPECT_EQ((*s.currentUnit())->layers.data[0]->size[0], 8);
}

TEST(ProjectFileTest, ImportAppendsUnitsAndKeepsTheCurrentOne) {
    TempDir dir;
    // The file to import holds two units and one layout. Only the second unit gets a filled voxel,
    // so a mesh with triangles identifies it after the import.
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
    // The middle one of three units is current, so an import that moved the selection to the first
    // or the last unit would be noticed.
    doc.unitIndex = 1;
    ASSERT_TRUE(importUnits(path, doc));
    // The three units of the document and the two of the file, with the imported ones at the end.
    EXPECT_EQ(doc.units.count(), 5);
    EXPECT_EQ(doc.unitIndex, 1);
    // The layout in the file is not brought along; an import takes units only.
    EXPECT_EQ(doc.layouts.count(), 0);
    // Index 4 is the file's second unit. Both its layer and its merged model have triangles
    // already, so the import builds the meshes itself and needs no separate step as a load does.
    EXPECT_GT(doc.units.data[4]->layers.data[0]->mesh->triangleCount(), 0);
    EXPECT_GT(doc.units.data[4]->merged->mesh->triangleCount(), 0);
}

TEST(ProjectFileTest, FailedImportLeavesTheDocument) {
    TempDir dir;
    // The version and the unit's name are sound and only the size of 0 is refused, so the import
    // fails after reading has begun.
    support::writeFileBytes(dir.file("bad.zvr"), "(.zvr)1.0\n[unit]\n (name)u\n (size)0,0,0\n {palette}0,\n [model]\n  (name)a\n");
    Stage doc = support::makeSampleStage();
    const Stage before = doc;
    EXPECT_FALSE(importUnits(dir.file("bad.zvr"), doc));
    ASSERT_EQ(doc.units.count(), before.units.count());
    // Compares the entries held in the two lists, not the contents of the units.
    for (int i = 0; i < doc.units.count(); ++i) EXPECT_EQ(doc.units.data[i], before.units.data[i]);
    EXPECT_EQ(doc.layouts.count(), before.layouts.count());
    EXPECT_EQ(doc.unitIndex, before.unitIndex);
}

// A VOX model or a project's layer larger than a layer may be: the refusal
// carries its size as the file gives it, through the load and the import;
// other refusals carry none.
TEST(ProjectFileTest, ARefusedSizeComesOutOfTheLoadAndTheImport) {
    TempDir dir;
    auto vox = [&](const char* name, support::VoxModel model) {
        const auto bytes = support::makeVox({model});
        support::writeFileBytes(dir.file(name), std::string(bytes.begin(), bytes.end()));
        return dir.file(name);
    };
    auto zvr = [&](const char* name, const std::string& text) {
        support::writeFileBytes(dir.file(name), "(.zvr)1.0\n[unit]\n (name)u\n" + text);
        return dir.file(name);
    };
    std::string manyLayers = " {palette}0,\n";
    for (int k = 0; k < 21; ++k) manyLayers += " [model]\n  (name)a\n";
    // size is what the refusal should report, in the file's own numbers. 190 x 190 x 193 is only
    // 6,967,300 voxels, but with sides rounded up to multiples of 8 it would be 192 x 192 x 200 =
    // 7,372,800; the report still says 190, 190, 193. The file with too many layers is refused for
    // their number, so its size stays 0, 0, 0.
    struct Case {
        std::string path;
        int size[3];
    } cases[] = {
        {vox("cube.vox", {{256, 256, 256}, {0, 0, 0, 1}}), {256, 256, 256}},
        {vox("rounded.vox", {{190, 190, 193}, {}}), {190, 190, 193}},
        {zvr("wide.zvr", " (size)600,8,8\n {palette}0,\n [model]\n  (name)a\n"), {600, 8, 8}},
        {zvr("many.zvr", " (size)192,192,193\n {palette}0,\n [model]\n  (name)a\n"), {192, 192, 193}},
        {zvr("layers.zvr", manyLayers), {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Stage s;
        LoadError why = LoadError::None;
        DocumentBudget::Shortfall refused;
        testing::internal::CaptureStdout();
        EXPECT_EQ(loadDocument(c.path.c_str(), s, &why, &refused), nullptr);
        EXPECT_EQ(why, LoadError::TooLarge);
        // These refusals come from a layer's size or the number of layers, not from a shortage in
        // the budget, so no needed amount is given.
        EXPECT_EQ(refused.needed, 0);
        EXPECT_EQ(refused.allowed, DocumentBudget::limit());
        for (int a = 0; a < 3; ++a) EXPECT_EQ(refused.modelSize[a], c.size[a]) << "axis " << a;
        Stage doc = support::makeSampleStage();
        // Cleared so that the sizes checked next have to come from the import and not from the
        // load before it.
        refused = {};
        EXPECT_FALSE(importUnits(c.path, doc, &why, &refused));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(why, LoadError::TooLarge);
        EXPECT_EQ(refused.needed, 0);
        for (int a = 0; a < 3; ++a) EXPECT_EQ(refused.modelSize[a], c.size[a]) << "axis " << a;
    }
}

}  // namespace
