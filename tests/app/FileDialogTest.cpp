/*
 * Checks how a dialog request becomes zenity arguments and how the answer comes back: from a hook,
 * from ZEVRA_DIALOG_ANSWER, or from the output of a program found through PATH. The fixture unsets
 * the variable before each test and drops the hook after it, so a test reaches the spawning path
 * unless it sets up another source. FakeZenity takes the real program's place, and its args.txt
 * shows whether a spawn happened and with what.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/FileDialog.h"

namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

// Sets an environment variable for one scope and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // Copied before the change, since setenv may invalidate the pointer getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    // Empty when the variable was unset, which differs from set to "": an empty
    // ZEVRA_DIALOG_ANSWER counts as a cancelled dialog.
    std::optional<std::string> old_;
};

// A folder holding a stand-in `zenity` script, put first in PATH: it records
// its arguments, one a line, in args.txt and then runs `body`.
class FakeZenity {
public:
    // PATH becomes this folder alone, so `body` can use only shell builtins or absolute paths. The
    // folder name varies only with the process id, so two live objects in one process would share
    // it.
    explicit FakeZenity(const std::string& body)
        : dir_(fs::temp_directory_path() / ("zevra-fake-zenity-" + std::to_string(getpid()))),
          path_("PATH", dir_.c_str()) {
        fs::create_directories(dir_);
        const fs::path script = dir_ / "zenity";
        // Quoting "$@" keeps an argument with spaces on one line. The temporary stream closes at
        // the end of this statement, so the script is complete before anything runs it.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << (dir_ / "args.txt").string() << "\"\n"
                              << body << "\n";
        chmod(script.c_str(), 0755);
    }
    ~FakeZenity() { fs::remove_all(dir_); }

    // Gives an empty list when the script never ran, as args.txt is then missing.
    Args recordedArgs() const {
        std::ifstream in(dir_ / "args.txt");
        Args a;
        for (std::string line; std::getline(in, line);) a.push_back(line);
        return a;
    }

private:
    // Must stay declared before path_, whose initializer reads it.
    fs::path dir_;
    ScopedEnv path_;
};

class FileDialogTest : public ::testing::Test {
protected:
    // The hook outlasts the test body, and one below captures a local by reference, so it must not
    // survive into the next test.
    void TearDown() override { setFileDialogHook(nullptr); }
    ScopedEnv noScript_{"ZEVRA_DIALOG_ANSWER", nullptr};
};

TEST_F(FileDialogTest, ZenityArgumentsFollowTheRequest) {
    struct Case {
        FileDialogRequest request;
        Args expected;
    };
    // An empty default path drops --filename, no patterns drop both filters, and an empty
    // description gives way to the pattern.
    const Case cases[] = {
        {{false, "load zvr", "/home/u/model.zvr", {"*.zvr"}, "zvr format"},
         {"zenity", "--file-selection", "--title=load zvr", "--filename=/home/u/model.zvr",
          "--file-filter=zvr format | *.zvr", "--file-filter=All files | *"}},
        {{true, "save png", "/w d/model.png", {"*.png"}, "png format"},
         {"zenity", "--file-selection", "--title=save png", "--save", "--confirm-overwrite",
          "--filename=/w d/model.png", "--file-filter=png format | *.png", "--file-filter=All files | *"}},
        {{false, "load img", "", {"*.bmp", "*.png", "*.jpg", "*.jpeg"}, "bmp, png, jpg, jpeg"},
         {"zenity", "--file-selection", "--title=load img",
          "--file-filter=bmp, png, jpg, jpeg | *.bmp *.png *.jpg *.jpeg", "--file-filter=All files | *"}},
        // No filter at all; a bar in the description would end zenity's name early.
        {{false, "t", "", {}, "x"}, {"zenity", "--file-selection", "--title=t"}},
        {{false, "t", "", {"*.a"}, "a|b"},
         {"zenity", "--file-selection", "--title=t", "--file-filter=a/b | *.a", "--file-filter=All files | *"}},
        {{false, "t", "", {"*.a"}, ""},
         {"zenity", "--file-selection", "--title=t", "--file-filter=*.a | *.a", "--file-filter=All files | *"}},
    };
    for (const Case& c : cases) EXPECT_EQ(zenityArguments(c.request), c.expected) << c.request.title;
}

TEST_F(FileDialogTest, HookAnswersWithoutSpawningAndSeesTheRequest) {
    // A spawn would show twice: as the answer /never and as a recorded args.txt.
    FakeZenity fake("echo /never; exit 0");
    FileDialogRequest seen;
    setFileDialogHook([&](const FileDialogRequest& r) -> FileDialogAnswer {
        seen = r;
        return "/tmp/picked.zvr";
    });
    EXPECT_EQ(saveFileDialog("save zvr", "/d/model.zvr", {"*.zvr"}, "zvr format"), "/tmp/picked.zvr");
    EXPECT_TRUE(seen.save);
    EXPECT_EQ(seen.title, "save zvr");
    EXPECT_EQ(seen.defaultPath, "/d/model.zvr");
    EXPECT_EQ(seen.patterns, Args{"*.zvr"});
    EXPECT_EQ(seen.description, "zvr format");
    EXPECT_TRUE(fake.recordedArgs().empty());

    setFileDialogHook([](const FileDialogRequest&) { return FileDialogAnswer(); });
    EXPECT_FALSE(openFileDialog("load zvr", "", {"*.zvr"}, "zvr format"));
}

TEST_F(FileDialogTest, EnvironmentAnswerIsUsedAndEmptyMeansCancelled) {
    FakeZenity fake("echo /never; exit 0");
    {
        ScopedEnv answer("ZEVRA_DIALOG_ANSWER", "/tmp/a b.ply");
        EXPECT_EQ(saveFileDialog("save ply", "", {"*.ply"}, "ply format"), "/tmp/a b.ply");
    }
    {
        ScopedEnv answer("ZEVRA_DIALOG_ANSWER", "");
        EXPECT_FALSE(openFileDialog("load zvr", "", {"*.zvr"}, "zvr format"));
    }
    EXPECT_TRUE(fake.recordedArgs().empty());
}

TEST_F(FileDialogTest, SpawnsZenityAndReadsTheChosenPath) {
    FakeZenity fake("printf '/tmp/dir with space/model.zvr\\n'; exit 0");
    EXPECT_EQ(openFileDialog("load zvr", "/start/model.zvr", {"*.zvr"}, "zvr format"),
              "/tmp/dir with space/model.zvr");
    const Args expected = zenityArguments({false, "load zvr", "/start/model.zvr", {"*.zvr"}, "zvr format"});
    // The script's "$@" leaves out the program name, so the expected list skips its first element.
    EXPECT_EQ(fake.recordedArgs(), Args(expected.begin() + 1, expected.end()));
}

TEST_F(FileDialogTest, CancelFailureAndEmptyOutputGiveNoSelection) {
    // Output counts only with exit status 0: the path printed before exit 1 or exit 5 is dropped.
    // The last body kills its own shell, so the program ends by a signal without an exit code.
    for (const char* body : {"exit 1", "echo /tmp/x; exit 1", "exit 0", "echo /tmp/x; exit 5", "kill -9 $$"}) {
        FakeZenity fake(body);
        EXPECT_FALSE(saveFileDialog("save stl", "", {"*.stl"}, "stl format")) << body;
    }
}

TEST_F(FileDialogTest, MissingProgramGivesNoSelection) {
    // As the whole of PATH, an empty folder guarantees that no installed zenity is found.
    const fs::path empty = fs::temp_directory_path() / ("zevra-empty-path-" + std::to_string(getpid()));
    fs::create_directories(empty);
    {
        ScopedEnv path("PATH", empty.c_str());
        EXPECT_FALSE(openFileDialog("load zvr", "", {"*.zvr"}, "zvr format"));
    }
    fs::remove_all(empty);
    EXPECT_FALSE(runDialogProgram({}));
}

TEST_F(FileDialogTest, LongOutputIsReadWhole) {
    // More than one pipe buffer: the reader must drain it before waiting.
    const std::string name(100000, 'n');
    // The script writes 5 + 100000 + 1 = 100006 bytes, above the 65536 a Linux pipe holds by
    // default.
    FakeZenity fake("printf '/tmp/%s\\n' " + name + "; exit 0");
    EXPECT_EQ(openFileDialog("t", "", {}, ""), "/tmp/" + name);
}

}  // namespace
