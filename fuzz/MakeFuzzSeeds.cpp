// Writes the seed corpora of the fuzz targets from documents made here:
//   MakeFuzzSeeds <project corpus dir> <vox corpus dir>
#include <cstdio>
#include <string>

#include "document/IOWriter.h"
#include "document/ProjectWriter.h"
#include "support/SampleStage.h"

namespace {

bool put(const std::string& dir, const std::string& name, const std::string& bytes) {
    return support::writeFileBytes(dir + "/" + name, bytes);
}

std::string document(const Stage& s) {
    zq::IO::Writer w;
    writeDocument(w, s);
    return w.out;
}

// The same document under another version.
std::string withVersion(std::string doc, const char* version) { return doc.replace(6, 3, version); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <project corpus> <vox corpus>\n", argv[0]);
        return 2;
    }
    const std::string zvr = argv[1], vox = argv[2];
    bool ok = true;

    Stage small;
    Unit& u = **small.currentUnit();
    const int one[3] = {3, 2, 1};
    u.layers.data[0]->clear(one);
    u.layers.data[0]->state.data[1] = 127;
    u.layers.data[0]->color.data[1] = 7;
    u.skeleton.initialized = 1;
    Bone* b = u.skeleton.root.addChild(zq::Vec3(0, 1, 0), zq::Vec3(0, 2, 0), "b");
    Bone::IK ik;
    b->ik.append(&ik, 1);
    const int ref = 0;
    b->refs.append(&ref, 1);
    small.insertLayout(-1);
    small.layout(0)->unit = small.units.data[0];
    const std::string smallDoc = document(small);

    ok &= put(zvr, "default.zvr", document(Stage()));
    ok &= put(zvr, "small.zvr", smallDoc);
    ok &= put(zvr, "small-0.1.zvr", withVersion(smallDoc, "0.1"));
    ok &= put(zvr, "small-0.2.zvr", withVersion(smallDoc, "0.2"));
    ok &= put(zvr, "small-0.3.zvr", withVersion(smallDoc, "0.3"));
    ok &= put(zvr, "group-palette.zvr",
              "(.zvr)0.2\n[unit]\n (name)u\n (size)2,2,2\n [palette]\n  (size)2\n  {cols}6,\x01\x02\x03\x04\x05\x06\n"
              " [model]\n  (name)a\n  {trns}36,abcdefghijklmnopqrstuvwxyz0123456789\n");
    ok &= put(zvr, "sample.zvr", document(support::makeSampleStage()));

    const auto bytes = [](const std::vector<unsigned char>& v) { return std::string(v.begin(), v.end()); };
    ok &= put(vox, "one.vox", bytes(support::makeVox({{{3, 5, 10}, {1, 2, 3, 200, 0, 4, 9, 7}}})));
    ok &= put(vox, "three.vox",
              bytes(support::makeVox({{{1, 1, 1}, {0, 0, 0, 0}}, {{9, 2, 1}, {8, 1, 0, 20}}, {{2, 2, 17}, {1, 1, 16, 30}}})));
    ok &= put(vox, "no-rgba.vox", bytes(support::makeVox({{{2, 2, 2}, {0, 0, 0, 1}}}, false)));
    return ok ? 0 : 1;
}
