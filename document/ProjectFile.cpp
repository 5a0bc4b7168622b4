#include "document/ProjectFile.h"

#include <algorithm>
#include <cerrno>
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

// The path the last load read and the last save wrote.
struct LastPaths {
    std::string loaded;
    std::string saved;
};
LastPaths lastPaths;

// Replaces the file that path names by bytes, or leaves it untouched and
// says why (zq/FileReplacement.h).
zq::WriteResult replaceFile(const std::string& path, const std::string& bytes) {
    zq::FileReplacement out;
    if (!(out.open(path) && out.write(bytes.data(), bytes.size()))) return out.result();
    return out.commit();
}

// A save that wrote nothing: null, with the reason in *why.
const char* unsaved(const zq::WriteResult& reason, zq::WriteResult* why) {
    if (why) *why = reason;
    return nullptr;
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

// What a limit error says of a refusal: the bytes found needed, or the layer
// size beyond a layer's limits.
void noteLimit(const zq::IO::Error& e, DocumentBudget::Shortfall& refused) {
    refused.needed = e.needed();
    std::copy(e.layerSize(), e.layerSize() + 3, refused.modelSize);
}

// Reads a project file; a refusal leaves what refused it in `refused`.
LoadError readProject(const char* path, Stage& stage, int64_t allowed, DocumentBudget::Shortfall& refused) {
    zq::IO::Reader reader;
    reader.path = path;
    const LoadError read = readWholeFile(path, reader.buffer, opensAContainer, &refused.needed);
    // Refused on its first byte: the parser would have stopped there too.
    if (read == LoadError::NotADocument) zq::IO::Error::printFormat();
    if (read != LoadError::None) return read;
    if (reader.buffer.empty()) return LoadError::NotADocument;
    reader.memoryLimit = allowed;
    try {
        reader.parse();
    } catch (const zq::IO::Error& e) {
        noteLimit(e, refused);
        if (e.isLimit()) return LoadError::TooLarge;
        return startsLikeProject(reader.buffer) ? LoadError::Damaged : LoadError::NotADocument;
    }
    if (!reader.root().child(".zvr")) return LoadError::NotADocument;
    try {
        stage.reset();
        readDocument(reader, stage, allowed);
    } catch (const zq::IO::Error& e) {
        noteLimit(e, refused);
        return e.isLimit() ? LoadError::TooLarge : LoadError::Damaged;
    }
    return LoadError::None;
}

// Reads path into stage; a document that would take more than `allowed`
// bytes once meshed is refused, before its grids are made where its entries
// tell their sizes, and before its meshes are built in any case; `refused`
// then holds the bytes it was found to need. A model or layer beyond a
// layer's limits leaves its size there.
LoadError loadWithin(const char* path, Stage& stage, int64_t allowed, DocumentBudget::Shortfall& refused) {
    if (!path) return LoadError::CannotOpen;
    LoadError result = LoadError::None;
    if (hasExtension(path, "vox")) {
        stage.reset();
        importVox(path, stage, &result, allowed, &refused);
    } else {
        result = readProject(path, stage, allowed, refused);
    }
    if (result != LoadError::None) return result;
    const int64_t bytes = DocumentBudget::stageBytes(stage, allowed);
    if (bytes <= allowed) return result;
    refused.needed = bytes;
    return LoadError::TooLarge;
}

const char* load(const char* path, Stage& stage, LoadError* why, int64_t allowed,
                 DocumentBudget::Shortfall* shortfall) {
    lastPaths.loaded.clear();
    LoadError result = LoadError::CannotOpen;
    DocumentBudget::Shortfall refused;
    try {
        result = loadWithin(path, stage, allowed, refused);
        if (result == LoadError::None) lastPaths.loaded = hasExtension(path, "vox") ? projectPathOf(path) : path;
    } catch (const std::bad_alloc&) {
        result = LoadError::TooLarge;
    } catch (const std::exception&) {
        result = LoadError::Damaged;
    }
    if (why) *why = result;
    if (result != LoadError::TooLarge) refused = {};
    refused.allowed = allowed;
    if (shortfall) *shortfall = refused;
    return result == LoadError::None ? lastPaths.loaded.c_str() : nullptr;
}

}  // namespace

const char* loadDocument(const char* path, Stage& stage, LoadError* why, DocumentBudget::Shortfall* shortfall) {
    return load(path, stage, why, DocumentBudget::limit(), shortfall);
}

const char* saveDocument(const char* path, const Stage& stage, zq::WriteResult* why) {
    lastPaths.saved.clear();
    if (why) *why = zq::WriteResult();
    if (!path) return unsaved(zq::WriteResult::systemError(EINVAL, std::string()), why);
    std::string work = path;
    if (!hasExtension(work.c_str(), "zvr")) work += ".zvr";
    zq::IO::Writer writer;
    writer.path = work;
    if (!writeDocument(writer, stage)) return unsaved(zq::WriteResult(zq::WriteError::Unstorable, work), why);
    const zq::WriteResult written = replaceFile(work, writer.out);
    if (!written) return unsaved(written, why);
    lastPaths.saved = work;
    return lastPaths.saved.c_str();
}

bool importUnits(const std::string& path, Stage& target, LoadError* why, DocumentBudget::Shortfall* shortfall) {
    Stage scratch;
    // The imported units join the document: together they keep to the budget.
    const int64_t limit = DocumentBudget::limit();
    const int64_t held = DocumentBudget::stageBytes(target);
    DocumentBudget::Shortfall file;
    if (!load(path.c_str(), scratch, why, limit - held, &file)) {
        if (file.needed > 0) file.needed += held;
        file.allowed = limit;
        if (shortfall) *shortfall = file;
        return false;
    }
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
