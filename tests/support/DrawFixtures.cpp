// DrawFixtures.cpp - see DrawFixtures.h.
#include "support/DrawFixtures.h"

#include <dlfcn.h>

#include <fstream>
#include <set>
#include <string>

#include "zq/FrameBuffer.h"

namespace support {

// Looks through the process's memory map for the driver's libraries. A library is mapped in
// several pieces, so its path comes up repeatedly; the static set lets each be pinned once. A path
// that fails to open is not recorded and is tried again on the next call.
void pinGlDriver() {
    static std::set<std::string> pinned;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const size_t slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string path = line.substr(slash);
        const bool driver = path.find("_dri.so") != std::string::npos || path.find("libgallium") != std::string::npos ||
                            path.find("libLLVM") != std::string::npos || path.find("libGLX_mesa") != std::string::npos;
        if (!driver || pinned.count(path)) continue;
        // NOLOAD: only touch what is loaded already; NODELETE: never unload it.
        if (dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) pinned.insert(path);
    }
}

// The box must lie inside the layer, as nothing is clipped here. Only voxel data changes: the
// caller has to rebuild the meshes afterwards, as makeDefaultCube does.
void fillBlock(Model& m, const int lo[3], const int hi[3], short colour) {
    for (int z = lo[2]; z < hi[2]; ++z)
        for (int y = lo[1]; y < hi[1]; ++y)
            for (int x = lo[0]; x < hi[0]; ++x) {
                const int i = m.index(x, y, z);
                m.state.data[i] = 127;
                m.color.data[i] = colour;
            }
}

void makeDefaultCube(Unit& unit) {
    Model& m = *unit.layers.data[0];
    const int lo[3] = {16, 16, 16}, hi[3] = {32, 32, 32};
    fillBlock(m, lo, hi, 0);
    m.updateMesh(unit);
    unit.rebuildMerged();
}

Picture renderPicture(int width, int height, const float clear[4], const std::function<void()>& draw) {
    zq::FrameBuffer fb;
    const int size[2] = {width, height};
    fb.resize(size, 1);
    Picture p;
    p.width = width;
    p.height = height;
    fb.bind();
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw();
    // Drawing may have made the driver load further libraries, so the map is read again.
    pinGlDriver();
    fb.unbind();
    std::vector<unsigned char> raw(size_t(width) * height * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, fb.fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p.rgba.resize(raw.size());
    const size_t row = size_t(width) * 4;
    // GL returns the bottom row first, so rows are copied in reverse: with a height of 3, picture
    // row 0 comes from raw row 2.
    for (int r = 0; r < height; ++r)
        std::copy(raw.begin() + row * (height - 1 - r), raw.begin() + row * (height - r), p.rgba.begin() + row * r);
    return p;
}

std::vector<FeedbackPrim> captureFeedback(const std::function<void()>& draw) {
    std::vector<GLfloat> buf(1 << 22);
    // The buffer must be set before feedback mode is entered.
    glFeedbackBuffer(GLsizei(buf.size()), GL_3D_COLOR, buf.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    pinGlDriver();
    // Leaving feedback mode returns the number of floats written. It is negative when the buffer
    // overflowed; the loop below then does not run and the result is empty.
    const GLint n = glRenderMode(GL_RENDER);
    std::vector<FeedbackPrim> out;
    // A GL_3D_COLOR vertex is seven floats: x, y, z and four colour values. The index is taken by
    // reference and moves past them.
    auto readVertex = [&](GLint& i) {
        FeedbackVertex v;
        v.x = buf[i];
        v.y = buf[i + 1];
        v.z = buf[i + 2];
        for (int k = 0; k < 4; ++k) v.rgba[k] = buf[i + 3 + k];
        i += 7;
        return v;
    };
    // Each record starts with a token that decides how far to advance. A triangle takes 23 floats:
    // token, vertex count and three vertices of seven.
    for (GLint i = 0; i < n;) {
        const int token = int(buf[i++]);
        FeedbackPrim p;
        if (token == GL_POINT_TOKEN) {
            p.kind = FeedbackPrim::Point;
            p.v.push_back(readVertex(i));
        } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            p.kind = FeedbackPrim::Line;
            p.v.push_back(readVertex(i));
            p.v.push_back(readVertex(i));
        } else if (token == GL_POLYGON_TOKEN) {
            p.kind = FeedbackPrim::Polygon;
            const int count = int(buf[i++]);
            for (int k = 0; k < count; ++k) p.v.push_back(readVertex(i));
        } else if (token == GL_PASS_THROUGH_TOKEN) {
            // A pass-through token is followed by a single value, not a vertex.
            ++i;
            continue;
        } else {
            // Bitmap and pixel tokens carry one vertex; nothing here draws them.
            readVertex(i);
            continue;
        }
        out.push_back(std::move(p));
    }
    return out;
}

int countKind(const std::vector<FeedbackPrim>& prims, FeedbackPrim::Kind kind) {
    int n = 0;
    for (const FeedbackPrim& p : prims) n += p.kind == kind;
    return n;
}

// Clipping can add corners: a triangle cut to a pentagon counts as 3.
int countTriangles(const std::vector<FeedbackPrim>& prims) {
    int n = 0;
    for (const FeedbackPrim& p : prims)
        if (p.kind == FeedbackPrim::Polygon) n += int(p.v.size()) - 2;
    return n;
}

}  // namespace support
