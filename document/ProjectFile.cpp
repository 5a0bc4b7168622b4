#include "document/ProjectFile.h"

#include <algorithm>
#include <exception>
#include <new>
#include <string_view>

#include "document/DocumentBudget.h"
#include "document/FileExtension.h"
#include "document/IOError.h"
#include "document/IOReader.h"
#include "document/IOWriter.h"
#include "document/ProjectReader.h"
#include "document/ProjectWriter.h"
#include "document/VoxImport.h"
#include "document/WholeFile.h"
#include "zq/FileReplacement.h"

namespace {

std::string loadedPath;
std::string savedPath;

// Replaces the file that path names by bytes, or leaves it untouched and
// returns false (zq/FileReplacement.h).
bool replaceFile(const std::string& path, const std::string& bytes) {
    zq::FileReplacement out;
    return out.open(path) && out.write(bytes.data(), bytes.size()) && out.commit();
}

// A VOX path with the project extension in place of "vox".
std::string projectPathOf(const std::string& voxPath) {
    std::string p = voxPath;
    const size_t at = p.rfind("vox");
    if (at != std::string::npos) p.replace(at, 3, "zvr");
    return p;
}

// Whether a container that failed to parse looks like a project file: every
// project file starts with its version entry.
bool startsLikeProject(const std::vector<char>& bytes) {
    static const char head[] = "(.zvr)";
    return bytes.size() >= sizeof head - 1 && std::equal(head, head + sizeof head - 1, bytes.begin());
}

// A container's first entry has no indentation: its first byte opens it.
bool opensAContainer(std::string_view head) {
    return head.empty() || head[0] == '(' || head[0] == '{' || head[0] == '[';
}

LoadError readProject(const char* path, Stage& stage, int64_t allowed) {
    zq::IO::Reader reader;
    reader.path = path;
    const LoadError read = readWholeFile(path, reader.buffer, opensAContainer);
    // Refused on its first byte: the parser would have stopped there too.
    if (read == LoadError::NotADocument) zq::IO::Error::printFormat();
    if (read != LoadError::None) return read;
    if (reader.buffer.empty()) return LoadError::NotADocument;
    reader.memoryLimit = allowed;
    try {
        reader.parse();
    } catch (const zq::IO::Error& e) {
        if (e.isLimit()) return LoadError::TooLarge;
        return startsLikeProject(reader.buffer) ? LoadError::Damaged : LoadError::NotADocument;
    }
    if (!reader.root().child(".zvr")) return LoadError::NotADocument;
    try {
        stage.reset();
        readDocument(reader, stage, allowed);
    } catch (const zq::IO::Error& e) {
        return e.isLimit() ? LoadError::TooLarge : LoadError::Damaged;
    }
    return LoadError::None;
}

// Reads path into stage; a document that would take more than `allowed`
// bytes once meshed is refused, before its grids are made where its entries
// tell their sizes, and before its meshes are built in any case.
LoadError loadWithin(const char* path, Stage& stage, int64_t allowed) {
    if (!path) return LoadError::CannotOpen;
    LoadError result = LoadError::None;
    if (hasExtension(path, "vox")) {
        stage.reset();
        importVox(path, stage, &result, allowed);
    } else {
        result = readProject(path, stage, allowed);
    }
    if (result == LoadError::None && DocumentBudget::stageBytes(stage, allowed) > allowed) result = LoadError::TooLarge;
    return result;
}

const char* load(const char* path, Stage& stage, LoadError* why, int64_t allowed) {
    loadedPath.clear();
    LoadError result = LoadError::CannotOpen;
    try {
        result = loadWithin(path, stage, allowed);
        if (result == LoadError::None) loadedPath = hasExtension(path, "vox") ? projectPathOf(path) : path;
    } catch (const std::bad_alloc&) {
        result = LoadError::TooLarge;
    } catch (const std::exception&) {
        result = LoadError::Damaged;
    }
    if (why) *why = result;
    return result == LoadError::None ? loadedPath.c_str() : nullptr;
}

}  // namespace

const char* loadDocument(const char* path, Stage& stage, LoadError* why) {
    return load(path, stage, why, DocumentBudget::limit());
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

bool importUnits(const std::string& path, Stage& target, LoadError* why) {
    Stage scratch;
    // The imported units join the document: together they keep to the budget.
    const int64_t room = DocumentBudget::limit() - DocumentBudget::stageBytes(target);
    if (!load(path.c_str(), scratch, why, room)) return false;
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
