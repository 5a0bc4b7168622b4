// The libraries form a tree: the build lists, for every library, its files and
// the libraries it uses (layers.txt, written by CMake). These tests read the
// sources and check that every project include names a file of the library
// itself or of a library it declares, that every declared library is really
// used, that every source file belongs to exactly one library, and that the
// declarations have no cycle. Within the shell (app) the files themselves
// form no cycle either: a header and its source are one node, and a file
// includes only files below it, so lower files get what they need handed in.
// The modes' tools and the renderer reach the window only through the
// window's state (app/WindowState.h); only the modes' controllers, which show
// the view's picture, include the main window.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The project folders that hold library sources.
const char* const kFolders[] = {"zq", "document", "app", "unit", "stage", "render", "export", "res"};
// Sources that belong to no library: the program's entry point and the
// build-time program that draws the icons.
const std::set<std::string> kEntryPoints = {"app/main.cpp", "res/draw/EmbedIcons.cpp"};

struct Layers {
    std::map<std::string, std::set<std::string>> uses;   // library -> libraries it declares
    std::map<std::string, std::vector<std::string>> owners;  // file -> libraries listing it
};

Layers readLayers() {
    Layers layers;
    std::ifstream in(ZEVRA_LAYERS_FILE);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind, name, word;
        words >> kind >> name;
        if (kind == "library") {
            auto& deps = layers.uses[name];
            words >> word;  // "uses"
            while (words >> word) deps.insert(word);
        } else if (kind == "files") {
            while (words >> word) layers.owners[word].push_back(name);
        }
    }
    return layers;
}

std::string rootDir() { return fs::path(ZEVRA_TEST_SOURCE_DIR).parent_path().string(); }

// Every .h and .cpp of the library folders and their subfolders, relative to
// the project root.
std::vector<std::string> projectSources() {
    std::vector<std::string> files;
    const fs::path root = rootDir();
    for (const char* folder : kFolders) {
        if (!fs::is_directory(root / folder)) continue;
        for (const auto& e : fs::recursive_directory_iterator(root / folder)) {
            const std::string ext = e.path().extension().string();
            if (e.is_regular_file() && (ext == ".h" || ext == ".cpp"))
                files.push_back(fs::relative(e.path(), root).generic_string());
        }
    }
    return files;
}

// The project files a source includes ("folder/File.h").
std::vector<std::string> projectIncludes(const std::string& file) {
    static const std::regex include(R"(^\s*#\s*include\s+"([a-z]+/[^"]+)\")");
    std::vector<std::string> found;
    std::ifstream in(fs::path(rootDir()) / file);
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_search(line, m, include)) found.push_back(m[1]);
    return found;
}

// A cycle among the nodes of `edges` as "a -> b -> ... -> a", or empty.
std::string findCycle(const std::map<std::string, std::set<std::string>>& edges) {
    std::map<std::string, int> state;  // 0 new, 1 on the path, 2 done
    std::vector<std::string> path;
    std::string cycle;
    std::function<bool(const std::string&)> visit = [&](const std::string& node) {
        if (state[node] == 2) return true;
        if (state[node] == 1) {
            auto from = std::find(path.begin(), path.end(), node);
            for (auto it = from; it != path.end(); ++it) cycle += *it + " -> ";
            cycle += node;
            return false;
        }
        state[node] = 1;
        path.push_back(node);
        auto it = edges.find(node);
        if (it != edges.end())
            for (const std::string& next : it->second)
                if (!visit(next)) return false;
        path.pop_back();
        state[node] = 2;
        return true;
    };
    for (const auto& [node, next] : edges)
        if (!visit(node)) break;
    return cycle;
}

// "app/Foo.h" and "app/Foo.cpp" are the node "app/Foo".
std::string stem(const std::string& file) { return file.substr(0, file.rfind('.')); }

}  // namespace

TEST(LayeringTest, EverySourceBelongsToExactlyOneLibrary) {
    const Layers layers = readLayers();
    ASSERT_FALSE(layers.uses.empty()) << "no library list at " << ZEVRA_LAYERS_FILE;
    for (const std::string& f : projectSources()) {
        if (kEntryPoints.count(f)) continue;
        auto it = layers.owners.find(f);
        ASSERT_NE(it, layers.owners.end()) << f << " belongs to no library";
        EXPECT_EQ(it->second.size(), 1u) << f << " belongs to several libraries";
    }
}

TEST(LayeringTest, IncludesStayWithinDeclaredLibraries) {
    const Layers layers = readLayers();
    std::map<std::string, std::set<std::string>> used;  // library -> libraries it includes
    for (const auto& [file, libs] : layers.owners) {
        const std::string& lib = libs.front();
        for (const std::string& inc : projectIncludes(file)) {
            auto owner = layers.owners.find(inc);
            ASSERT_NE(owner, layers.owners.end()) << file << " includes " << inc << ", which no library lists";
            const std::string& target = owner->second.front();
            if (target == lib) continue;
            used[lib].insert(target);
            EXPECT_TRUE(layers.uses.at(lib).count(target))
                << file << " (library " << lib << ") includes " << inc << " of library " << target
                << ", which " << lib << " does not declare";
        }
    }
    for (const auto& [lib, deps] : layers.uses)
        for (const std::string& d : deps)
            if (layers.uses.count(d)) {
                EXPECT_TRUE(used[lib].count(d)) << lib << " declares " << d << " but includes nothing of it";
            }
}

TEST(LayeringTest, DeclaredLibrariesFormNoCycle) {
    const Layers layers = readLayers();
    std::map<std::string, int> state;  // 0 new, 1 on the path, 2 done
    std::vector<std::string> path;
    std::function<bool(const std::string&)> visit = [&](const std::string& lib) {
        if (state[lib] == 2) return true;
        if (state[lib] == 1) {
            std::string cycle;
            for (const std::string& p : path) cycle += p + " -> ";
            ADD_FAILURE() << "cycle: " << cycle << lib;
            return false;
        }
        state[lib] = 1;
        path.push_back(lib);
        auto it = layers.uses.find(lib);
        if (it != layers.uses.end())
            for (const std::string& d : it->second)
                if (layers.uses.count(d) && !visit(d)) return false;
        path.pop_back();
        state[lib] = 2;
        return true;
    };
    for (const auto& [lib, deps] : layers.uses) ASSERT_TRUE(visit(lib));
}

TEST(LayeringTest, ShellFilesIncludeNoCycle) {
    const Layers layers = readLayers();
    std::map<std::string, std::set<std::string>> edges;  // file pair -> file pairs it includes
    for (const auto& [file, libs] : layers.owners) {
        if (libs.front() != "app") continue;
        for (const std::string& inc : projectIncludes(file)) {
            auto owner = layers.owners.find(inc);
            if (owner != layers.owners.end() && owner->second.front() == "app" && stem(inc) != stem(file))
                edges[stem(file)].insert(stem(inc));
        }
    }
    ASSERT_FALSE(edges.empty()) << "no shell file includes another";
    EXPECT_EQ(findCycle(edges), "");
}

TEST(LayeringTest, ModeFilesReachTheWindowThroughItsState) {
    const std::set<std::string> modeLibraries = {"unit", "stage", "render"};
    const std::set<std::string> controllers = {"unit/UnitMain.cpp", "stage/StagMain.cpp"};
    const Layers layers = readLayers();
    std::vector<std::string> reaching;
    for (const auto& [file, libs] : layers.owners) {
        if (!modeLibraries.count(libs.front()) || controllers.count(file)) continue;
        const std::vector<std::string> includes = projectIncludes(file);
        if (std::count(includes.begin(), includes.end(), "app/MainWindow.h")) reaching.push_back(file);
    }
    EXPECT_EQ(reaching, std::vector<std::string>{}) << "include app/WindowState.h instead of the main window";
}
