/*
 * The tests run the blueprint exporter on small units and read the result back as lines of SVG
 * text, as millimetre attributes and once as rendered pixels. The fixture scripts the save
 * dialog's answer and captures what is printed, readSvg splits the written file into pages and
 * their elements, and attr and countStarting query those. The grid arithmetic is checked alone
 * first, because the positions expected later follow from it: 15 mm margins, and drawing boxes 12
 * mm wider than their cells.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "document/Unit.h"
#include "export/BlueprintSvg.h"
#include "support/ExportFixtures.h"
#include "support/ExternalReaders.h"
#include "support/ScriptedDialog.h"
#include "support/TempDir.h"

namespace {

// The written document: its page elements and what each page holds.
struct Page {
    // The whole opening line of the page, so that attr can read its placement on the document.
    std::string tag;
    // One entry per element in file order, without indentation; the tests index into it, so the
    // order in which the exporter writes elements matters.
    std::vector<std::string> lines;
};
struct SvgFile {
    std::string root;
    std::vector<Page> pages;
    std::string text;
};

// Tells the nesting levels apart by indentation alone: no blanks for the root, two for a page,
// four for an element. A change in the exporter's indentation would leave pages or lines empty
// here even if the SVG stayed valid.
SvgFile readSvg(const std::string& path) {
    SvgFile f;
    f.text = support::readFileBytes(path);
    std::istringstream in(f.text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("<svg ", 0) == 0) f.root = line;
        if (line.rfind("  <svg ", 0) == 0) f.pages.push_back({line, {}});
        // An element ahead of the first page is dropped, since there is no page to hold it.
        if (line.rfind("    <", 0) == 0 && !f.pages.empty()) f.pages.back().lines.push_back(line.substr(4));
    }
    return f;
}

// The millimetre value of attribute name in an element line.
double attr(const std::string& line, const std::string& name) {
    // The leading blank keeps a short name from matching the end of a longer one: x must not find
    // cx, nor width find stroke-width.
    const std::string key = " " + name + "='";
    const size_t at = line.find(key);
    // NAN equals nothing, itself included, so a missing attribute or one without the mm unit fails
    // whatever EXPECT_EQ it is used in.
    if (at == std::string::npos) return NAN;
    const size_t end = line.find("mm'", at);
    if (end == std::string::npos) return NAN;
    return std::stod(line.substr(at + key.size(), end - at - key.size()));
}

// Searching backwards from position 0 can match only at the start of the line, so this is a prefix
// test, and its bool adds 0 or 1.
int countStarting(const Page& p, const std::string& start) {
    int n = 0;
    for (const std::string& l : p.lines) n += l.rfind(start, 0) == 0;
    return n;
}

class BlueprintSvgTest : public ::testing::Test {
protected:
    support::TempDir tmp;
    support::ScriptedDialog dialog;

    // The name is given without an extension, and the tests then look for name plus .svg. The
    // capture ends before the result is returned, so a failed export doesn't leave stdout
    // redirected for the next one.
    bool exportTo(const Unit& unit, const std::string& name, int w, int h, double mm, std::string* out = nullptr) {
        dialog.answer = tmp.file(name);
        testing::internal::CaptureStdout();
        const bool ok = exportBlueprintSvg(unit, w, h, mm);
        const std::string printed = testing::internal::GetCapturedStdout();
        if (out) *out = printed;
        return ok;
    }
};

TEST(BlueprintGridTest, DrawingBoxesOnAPage) {
    // A box is the cells plus 12 mm, cut to whole millimetres: 17 cells of 2.5 mm give 54.5, so
    // 54, and a 297 x 210 sheet less its margins, 267 x 180, takes 4 across and 3 down. Cells of
    // 10.5 mm just fit with 180, while 10.6 gives 181 and no row. A sheet too short keeps its
    // width and columns, but one too narrow, or a size of zero, NAN or infinity, gives zeros
    // throughout.
    const struct {
        int w, h, paperW, paperH;
        double mm;
        int box, columns, rows;
    } cases[] = {
        {16, 16, 297, 210, 5.0, 92, 2, 1},    {17, 17, 297, 210, 2.5, 54, 4, 3},
        {48, 48, 297, 210, 3.5, 180, 1, 1},   {16, 16, 297, 210, 10.6, 181, 1, 0},
        {13, 13, 297, 210, 13.0, 181, 1, 0},  {16, 16, 297, 210, 10.5, 180, 1, 1},
        {48, 48, 420, 297, 5.0, 252, 1, 1},   {48, 48, 594, 420, 8.0, 396, 1, 0},
        {16, 16, 297, 210, 0.0, 0, 0, 0},     {16, 16, 297, 210, NAN, 0, 0, 0},
        {16, 16, 297, 210, INFINITY, 0, 0, 0}, {16, 16, 69, 210, 2.0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const BlueprintGrid g = blueprintGrid(c.w, c.h, c.paperW, c.paperH, c.mm);
        EXPECT_EQ(g.boxWidth, c.box) << c.w << " cells at " << c.mm;
        EXPECT_EQ(g.columns, c.columns) << c.w << " cells at " << c.mm;
        EXPECT_EQ(g.rows, c.rows) << c.w << " cells at " << c.mm;
        EXPECT_EQ(g.fits(), c.columns > 0 && c.rows > 0);
    }
}

TEST_F(BlueprintSvgTest, DefaultCubeOnA4) {
    auto unit = support::makeDefaultCube();
    std::string printed;
    ASSERT_TRUE(exportTo(*unit, "cube", 297, 210, 5.0, &printed));
    const std::string path = tmp.file("cube.svg");
    EXPECT_EQ(printed, "file open w [" + path + "]\n");
    const SvgFile f = readSvg(path);
    EXPECT_EQ(f.text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<svg ", 0), 0u);
    EXPECT_NE(f.root.find("xmlns='http://www.w3.org/2000/svg'"), std::string::npos);
    // Nine A4 sheets, a page in the middle of each.
    EXPECT_EQ(attr(f.root, "width"), 297);
    EXPECT_EQ(attr(f.root, "height"), 9 * 210);
    // One legend page and sixteen drawings at two a page make nine; the later loops index pages 1
    // to 8 and rely on this assertion.
    ASSERT_EQ(f.pages.size(), 9u);
    for (size_t k = 0; k < f.pages.size(); ++k) {
        EXPECT_EQ(attr(f.pages[k].tag, "x"), 15);
        EXPECT_EQ(attr(f.pages[k].tag, "y"), 210.0 * double(k) + 15);
        EXPECT_EQ(attr(f.pages[k].tag, "width"), 267);
        EXPECT_EQ(attr(f.pages[k].tag, "height"), 180);
    }
    // The legend: one colour, 1,352 blocks.
    const Page& legend = f.pages[0];
    ASSERT_EQ(legend.lines.size(), 3u);
    EXPECT_EQ(legend.lines[0],
              "<rect x='10.0mm' y='10.0mm' width='8.0mm' height='8.0mm' fill='#cccccc' stroke='#000000' "
              "stroke-width='0.2mm'/>");
    EXPECT_EQ(legend.lines[1], "<text x='20.0mm' y='12.0mm' font-size='8'>(204,204,204)</text>");
    EXPECT_EQ(legend.lines[2], "<text x='20.0mm' y='17.0mm' font-size='16'> x 1352</text>");
    // Sixteen drawings, two a page, in 92 mm boxes.
    int number = 1;
    // The counter runs on across pages, so the labels must be in sequence as well as complete. Odd
    // numbers are in the left box at 12 mm, even ones a box further at 12 + 92 = 104.
    for (size_t k = 1; k < 9; ++k) {
        const Page& p = f.pages[k];
        EXPECT_EQ(countStarting(p, "<text"), 2);
        EXPECT_EQ(countStarting(p, "<rect"), 512);
        for (const std::string& l : p.lines) {
            if (l.rfind("<text", 0) != 0) continue;
            EXPECT_EQ(l, "<text x='" + std::string(number % 2 ? "12.0" : "104.0") + "mm' y='11.0mm' font-size='15'>No." +
                             std::to_string(number) + "</text>");
            ++number;
        }
    }
    EXPECT_EQ(number, 17);
    // A ring of the 16 x 16 layer leaves 14 x 14 = 196 cells hollow, each crossed by two lines.
    // The first page has one ring and the second has two.
    EXPECT_EQ(countStarting(f.pages[1], "<line"), 2 * 196) << "No.1, a solid cap, and No.2, a ring";
    EXPECT_EQ(countStarting(f.pages[2], "<line"), 2 * 2 * 196);
    // The cell in column 3, row 4, counted from zero: 12 + 3 * 5 = 27 across and 12 + 4 * 5 = 32
    // down. It is white, and the first line of its cross runs from corner to corner.
    EXPECT_NE(f.text.find("<rect x='27.0mm' y='32.0mm' width='5.0mm' height='5.0mm' fill='#ffffff'"),
              std::string::npos);
    EXPECT_NE(f.text.find("<line x1='27.0mm' y1='32.0mm' x2='32.0mm' y2='37.0mm' stroke='#AAAAAA'"), std::string::npos);

    // The external tool is asked for last, so the text checks above run whether or not it is
    // installed.
    REQUIRE_TOOL("xmllint");
    const support::ToolRun lint = support::xmlWellFormed(path);
    EXPECT_EQ(lint.status, 0) << lint.output;
}

// Rendered at 2 pixels per millimetre, the ink lies in the drawings: the
// legend slot, each drawing's label and cells; the rest of every page and
// the margins of every sheet stay white.
TEST_F(BlueprintSvgTest, RendersWhereTheDrawingsAre) {
    auto unit = support::makeDefaultCube();
    ASSERT_TRUE(exportTo(*unit, "cube", 297, 210, 5.0));
    REQUIRE_TOOL("rsvg-convert");
    // At 25.4 mm to the inch, 50.8 dots per inch are 2 pixels per millimetre, which makes the
    // image 2 * 297 = 594 wide and 2 * 9 * 210 = 3780 high.
    const support::ToolRun run = support::renderSvg(tmp.file("cube.svg"), tmp.file("cube.png"), 50.8);
    ASSERT_EQ(run.status, 0) << run.output;
    int w = 0, h = 0, n = 0;
    // The last argument forces three channels whatever the file holds, and the pixel offsets below
    // depend on that; n receives the file's own channel count.
    unsigned char* px = stbi_load(tmp.file("cube.png").c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 594);
    EXPECT_EQ(h, 3780);
    struct Box {
        double x0, y0, x1, y1;  // millimetres in the whole document
    };
    std::vector<Box> ink = {{24, 17, 75, 35}};  // the legend entry, its text included
    std::vector<Box> cells;
    for (int k = 0; k < 16; ++k) {
        // The integer division puts two drawings on each sheet after the legend's. For k = 3 the
        // top is 210 * 2 + 15 = 435 and the left is 15 + 92 = 107.
        const double top = 210.0 * (1 + k / 2) + 15, left = 15 + 92.0 * (k % 2);
        ink.push_back({left + 11, top, left + 60, top + 12});              // the label
        cells.push_back({left + 12, top + 12, left + 92, top + 92});       // the squares
        // The 0.6 mm of slack on each side takes in the strokes, which straddle the edges of the
        // outer cells.
        ink.push_back({left + 11.4, top + 11.4, left + 92.6, top + 92.6});  // and their outlines
    }
    auto inside = [](const std::vector<Box>& boxes, double x, double y) {
        for (const Box& b : boxes)
            if (x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1) return true;
        return false;
    };
    long stray = 0, inked = 0, cellPixels = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = px + 3 * (size_t(x) + size_t(w) * size_t(y));
            const bool dark = p[0] < 250 || p[1] < 250 || p[2] < 250;
            // Pixel centres are compared, so a pixel counts for the box that holds its middle.
            const double mx = (x + 0.5) / 2, my = (y + 0.5) / 2;
            if (dark && !inside(ink, mx, my)) ++stray;
            if (inside(cells, mx, my)) {
                ++cellPixels;
                inked += dark;
            }
        }
    stbi_image_free(px);
    // The filled squares are 1352 of 16 * 256 = 4096 cells, about a third, so the quarter asked
    // for below leaves room for rendering differences yet fails if the fills are lost.
    EXPECT_EQ(stray, 0);
    // Caps and rings are grey squares, the hollow middles white with grey crosses.
    EXPECT_GT(inked, cellPixels / 4);
}

TEST_F(BlueprintSvgTest, LegendFillsColumnsThenPages) {
    auto unit = std::make_shared<Unit>();
    unit->palette.reset(140);
    Model& m = *unit->layers.data[0];
    for (int i = 0; i < 137; ++i) {
        unit->setPaletteRGBA(i, {(unsigned char)i, 7, 9, 255});
        // Steps of two leave a gap between neighbours, so each colour has one block standing
        // alone.
        const int at[3] = {2 * (i % 20), 2 * (i / 20), 0};
        support::fillBox(m, at, at, i);
    }
    ASSERT_TRUE(exportTo(*unit, "legend", 297, 210, 2.0));
    const SvgFile f = readSvg(tmp.file("legend.svg"));
    ASSERT_GE(f.pages.size(), 3u);
    // Entries are 10 mm apart downwards and 30 mm across. Seventeen rows by eight columns fill a
    // page with 136, and the last colour goes over to a second page.
    EXPECT_EQ(countStarting(f.pages[0], "<rect"), 136);
    EXPECT_EQ(countStarting(f.pages[1], "<rect"), 1);
    // An entry is three lines, a swatch and two texts, so 3 * 16 is the bottom swatch of the first
    // column and 3 * 17 the top one of the second.
    const struct {
        size_t page, line;
        double x, y;
    } swatches[] = {{0, 0, 10, 10}, {0, 3 * 16, 10, 170}, {0, 3 * 17, 40, 10}, {1, 0, 10, 10}};
    for (const auto& s : swatches) {
        const std::string& l = f.pages[s.page].lines[s.line];
        EXPECT_EQ(l.rfind("<rect", 0), 0u) << l;
        EXPECT_EQ(attr(l, "x"), s.x) << l;
        EXPECT_EQ(attr(l, "y"), s.y) << l;
    }
    EXPECT_NE(f.pages[1].lines[1].find("(136,7,9)"), std::string::npos);
    // The closing bracket in the pattern keeps No.10 and higher from matching.
    EXPECT_NE(f.pages[2].lines[0].find("No.1<"), std::string::npos) << "the drawings follow the legend";
}

TEST_F(BlueprintSvgTest, MarksAndThePlainBlockEntry) {
    auto unit = std::make_shared<Unit>();
    unit->setPaletteRGBA(3, {255, 255, 255, 255});
    const int lo[3] = {10, 10, 10}, hi[3] = {12, 12, 12};
    support::fillBox(*unit->layers.data[0], lo, hi, 3);
    Model& m = *unit->layers.data[0];
    m.state.data[m.index(12, 12, 12)] = -127;
    ASSERT_TRUE(exportTo(*unit, "marks", 297, 210, 4.0));
    const SvgFile f = readSvg(tmp.file("marks.svg"));
    ASSERT_EQ(f.pages.size(), 3u);  // legend, then three 22 x 22 drawings of 100 mm: two a page
    const Page& legend = f.pages[0];
    // Two entries of three elements. In the second, a circle stands where the first has its colour
    // text, centred in an 8 mm swatch one row down: 10 + 4 = 14 and 20 + 4 = 24.
    ASSERT_EQ(legend.lines.size(), 6u);
    EXPECT_NE(legend.lines[1].find("(255,255,255)"), std::string::npos) << "the white palette colour";
    EXPECT_EQ(legend.lines[2], "<text x='20.0mm' y='17.0mm' font-size='16'> x 25</text>");
    EXPECT_EQ(legend.lines[4],
              "<circle cx='14.0mm' cy='24.0mm' r='3.2mm' stroke-width='0.2mm' stroke='#000000' fill='#FFFFFF'/>");
    EXPECT_EQ(legend.lines[5], "<text x='20.0mm' y='27.0mm' font-size='16'> x 1</text>");
    // No.2, the middle layer: its centre cell (column 1, row 1 of the block
    // at x, z = 10 of a rectangle from 10) holds the plain-block circle.
    const std::string circle = "<circle cx='" + std::string("118.0") + "mm' cy='18.0mm' r='1.6mm'";
    EXPECT_NE(f.pages[1].lines.size(), 0u);
    bool found = false;
    for (const std::string& l : f.pages[1].lines) found = found || l.rfind(circle, 0) == 0;
    EXPECT_TRUE(found);
    REQUIRE_TOOL("xmllint");
    EXPECT_EQ(support::xmlWellFormed(tmp.file("marks.svg")).status, 0);
}

TEST_F(BlueprintSvgTest, NothingWrittenWhenNothingFitsOrTheDialogIsCancelled) {
    auto unit = support::makeDefaultCube();
    std::string printed;
    // The dialog has a usable answer here, so the failure comes from the size alone: 16 cells of
    // 10.6 mm leave no room for a row. The empty output shows that no file was even tried.
    EXPECT_FALSE(exportTo(*unit, "big", 297, 210, 10.6, &printed));
    EXPECT_EQ(printed, "");
    dialog.answer = std::nullopt;
    testing::internal::CaptureStdout();
    // Called directly, because exportTo would replace the cancelled answer with a path.
    EXPECT_FALSE(exportBlueprintSvg(*unit, 297, 210, 5.0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
    EXPECT_EQ(dialog.requests.back().title, "save svg");
    EXPECT_EQ(dialog.requests.back().patterns, std::vector<std::string>{"*.svg"});
    // A file that cannot be opened is a failure.
    EXPECT_FALSE(exportTo(*unit, "missing/x", 297, 210, 5.0, &printed));
    EXPECT_EQ(printed, "file error w [" + tmp.file("missing/x.svg") + "]\n");
}

}  // namespace
