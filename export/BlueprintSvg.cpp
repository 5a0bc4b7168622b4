/*
 * Lays out a unit's slices and legend as pages of an SVG tree and saves it. writeBlueprintSvg
 * slices first, since the slice size decides the drawing grid, then works out the page count,
 * which the root element's height needs before any page is begun. The shared state is doc.current:
 * beginPage opens a nested page, the add functions put shapes in it and endElement climbs back to
 * the parent, so each beginPage needs its endElement.
 */
#include "export/BlueprintSvg.h"

#include <cmath>
#include <string>

#include "export/BlueprintSlice.h"
#include "export/ExportPath.h"
#include "zq/Format.h"
#include "zq/XML.h"

namespace {

constexpr int kMargin = 30;  // paper less page, in each direction
constexpr int kCellMargin = 12;

struct Layout {
    int paperHeight;
    int pageWidth, pageHeight;
    int legendColumns, legendRows;
    BlueprintGrid grid;
};

// Rounds up: 17 items at 16 a page take 2 pages, and 0 items take none. perPage must be above
// zero.
int pagesFor(int items, int perPage) { return (items + perPage - 1) / perPage; }

// Begins page k: in the middle of sheet k of the stack.
void beginPage(zq::XML& doc, const Layout& l, int k) {
    // Half of kMargin on each side centres the page: on sheets 210 mm high, page 1 starts at y =
    // 225 mm.
    doc.begin(zq::textf("svg x='%dmm' y='%dmm' width='%dmm' height='%dmm'", kMargin / 2,
                        k * l.paperHeight + kMargin / 2, l.pageWidth, l.pageHeight)
                  .c_str());
}

void endElement(zq::XML& doc) { doc.current = doc.current->parent; }

void addLegendEntry(zq::XML& doc, double x, double y, const zq::Col3& c, int count, bool plain) {
    doc.add(zq::textf("rect x='%.1lfmm' y='%.1lfmm' width='8.0mm' height='8.0mm' fill='#%02x%02x%02x' stroke='#000000' "
                      "stroke-width='0.2mm'",
                      x, y, c.r, c.g, c.b)
                .c_str(),
            nullptr);
    // The circle takes the place of the RGB text, as the white of a plain block is not a colour to
    // match.
    if (plain)
        doc.add(zq::textf("circle cx='%.1lfmm' cy='%.1lfmm' r='%.1lfmm' stroke-width='0.2mm' stroke='#000000' "
                          "fill='#FFFFFF'",
                          x + 4, y + 4, 3.2)
                    .c_str(),
                nullptr);
    else
        doc.add(zq::textf("text x='%.1lfmm' y='%.1lfmm' font-size='8'", x + 10, y + 2).c_str(),
                zq::textf("(%d,%d,%d)", c.r, c.g, c.b).c_str());
    doc.add(zq::textf("text x='%.1lfmm' y='%.1lfmm' font-size='16'", x + 10, y + 7).c_str(),
            zq::textf(" x %d", count).c_str());
}

void addDrawing(zq::XML& doc, double x0, double y0, int number, const zq::Mem2<zq::Col3>& image,
                const zq::Mem2<int>& marks, double s) {
    doc.add(zq::textf("text x='%.1lfmm' y='%.1lfmm' font-size='15'", x0 + 12, y0 + 11).c_str(),
            zq::textf("No.%d", number).c_str());
    const int w = image.dims[0], h = image.dims[1];
    for (int k = 0; k < h; ++k)
        for (int l = 0; l < w; ++l) {
            // The first kCellMargin millimetres at the left and top of the box stay free of cells;
            // the label's baseline at y0 + 11 falls in the top strip.
            const double x = x0 + kCellMargin + l * s, y = y0 + kCellMargin + k * s;
            const zq::Col3 c = image.data[l + w * k];
            // The square goes in before the cross or circle, because SVG paints later elements
            // over earlier ones and its fill would hide them.
            doc.add(zq::textf("rect x='%.1lfmm' y='%.1lfmm' width='%.1lfmm' height='%.1lfmm' fill='#%02x%02x%02x' "
                              "stroke='#000000' stroke-width='0.2mm'",
                              x, y, s, s, c.r, c.g, c.b)
                        .c_str(),
                    nullptr);
            const int mark = marks.data[l + w * k];
            const char* line = "line x1='%.1lfmm' y1='%.1lfmm' x2='%.1lfmm' y2='%.1lfmm' stroke='#AAAAAA' "
                               "stroke-width='0.2mm'";
            // Enclosed voxels are crossed out too, since slicing gives them the same mark as empty
            // cells.
            if (mark == -1) {
                doc.add(zq::textf(line, x, y, x + s, y + s).c_str(), nullptr);
                doc.add(zq::textf(line, x, y + s, x + s, y).c_str(), nullptr);
            } else if (mark == -2) {
                doc.add(zq::textf("circle cx='%.1lfmm' cy='%.1lfmm' r='%.1lfmm' stroke-width='0.2mm' "
                                  "stroke='#000000' fill='#FFFFFF'",
                                  x + 0.5 * s, y + 0.5 * s, 0.4 * s)
                            .c_str(),
                        nullptr);
            }
        }
}

}  // namespace

BlueprintGrid blueprintGrid(int sliceWidth, int sliceHeight, int paperWidth, int paperHeight, double mm) {
    BlueprintGrid g;
    // The smallest paper leaves (70 - 40) / 30 = 1 legend column and (50 - 40) / 10 = 1 row, so
    // the slot divisions in writeBlueprintSvg never divide by zero once the grid fits. The early
    // returns leave zero columns and rows, which fits() reports as false.
    if (!std::isfinite(mm) || mm <= 0 || paperWidth < 70 || paperHeight < 50) return g;
    const double w = sliceWidth * mm + kCellMargin, h = sliceHeight * mm + kCellMargin;
    // Keeps the conversions to int below in range.
    if (w >= 1e9 || h >= 1e9) return g;
    g.boxWidth = int(w);
    g.boxHeight = int(h);
    if (g.boxWidth <= 0 || g.boxHeight <= 0) return g;
    // Slices of 16 x 16 cells at 5 mm make boxes of 92 mm; paper of 297 x 210 mm then gives 267 /
    // 92 = 2 columns and 180 / 92 = 1 row.
    g.columns = (paperWidth - kMargin) / g.boxWidth;
    g.rows = (paperHeight - kMargin) / g.boxHeight;
    return g;
}

zq::WriteResult writeBlueprintSvg(const char* path, const Unit& unit, int paperWidth, int paperHeight, double mm) {
    zq::Mem1<zq::Mem2<zq::Col3>> images;
    zq::Mem1<zq::Mem2<int>> marks;
    zq::Mem1<zq::Col3> colours;
    zq::Mem1<int> counts;
    sliceBlueprintLayers(images, marks, colours, counts, unit);

    Layout l;
    l.paperHeight = paperHeight;
    l.pageWidth = paperWidth - kMargin;
    l.pageHeight = paperHeight - kMargin;
    l.legendColumns = (paperWidth - 40) / 30;
    l.legendRows = (paperHeight - 40) / 10;
    l.grid = blueprintGrid(images.data[0].dims[0], images.data[0].dims[1], paperWidth, paperHeight, mm);
    if (!path || !l.grid.fits()) return zq::WriteResult(zq::WriteError::Unstorable, path);

    const int legendSlots = l.legendColumns * l.legendRows;
    const int drawingSlots = l.grid.columns * l.grid.rows;
    // Without colours there are no legend pages, and the drawings begin on the first sheet.
    const int legendPages = pagesFor(colours.count(), legendSlots);
    const int pages = legendPages + pagesFor(images.count(), drawingSlots);

    zq::XML doc;
    doc.begin(zq::textf("svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                        "width='%dmm' height='%dmm'",
                        paperWidth, pages * paperHeight)
                  .c_str());
    const bool plainLast = hasPlainBlocks(marks);
    for (int i = 0; i < colours.count(); ++i) {
        const int slot = i % legendSlots;
        if (slot == 0) {
            // A page is closed only when the next one is due, so the last is still open after the
            // loop.
            if (i > 0) endElement(doc);
            beginPage(doc, l, i / legendSlots);
        }
        // With 17 rows, slot 17 is the top of the second column: x = 40, y = 10.
        const double x = 10 + 30 * (slot / l.legendRows), y = 10 + 10 * (slot % l.legendRows);
        addLegendEntry(doc, x, y, colours.data[i], counts.data[i], plainLast && i == colours.count() - 1);
    }
    if (colours.count() > 0) endElement(doc);
    for (int i = 0; i < images.count(); ++i) {
        const int slot = i % drawingSlots;
        if (slot == 0) {
            if (i > 0) endElement(doc);
            beginPage(doc, l, legendPages + i / drawingSlots);
        }
        const double x0 = (slot % l.grid.columns) * l.grid.boxWidth, y0 = (slot / l.grid.columns) * l.grid.boxHeight;
        addDrawing(doc, x0, y0, i + 1, images.data[i], marks.data[i], mm);
    }
    // Closes the last drawing page, which is open because slicing yields at least one image, and
    // then the root.
    endElement(doc);
    endElement(doc);
    return doc.save(path);
}

bool exportBlueprintSvg(const Unit& unit, int paperWidth, int paperHeight, double mm) {
    const std::optional<std::string> path = askExportPath(blueprintDialog());
    if (!path) return false;
    // The conversion to bool keeps only success or failure; callers that need the cause use
    // writeBlueprintSvg directly.
    return bool(writeBlueprintSvg(path->c_str(), unit, paperWidth, paperHeight, mm));
}
