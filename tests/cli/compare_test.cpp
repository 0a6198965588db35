/*
 * Checks the compare command from its printed figures to its picture sheet and exit codes. Some
 * tests call runCompare in this process with a small method table, where a failing method and one
 * that leaves blue empty stand between two real ones; others start the built program and read its
 * streams and files. Input pictures come from formulas, so an expected picture can be computed
 * again at will. Sheets are read back pixel by pixel at the places sheetLayout gives, and the
 * figures are held against scikit-image through a Python helper.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "cli/compare.h"
#include "picture/picture.h"
#include "process/spawn.h"
#include "quality/metrics.h"
#include "run/pipeline.h"
#include "tests/support/support.h"

using testing_support::CTempDir;
using testing_support::runProgram;
using testing_support::SRun;

namespace {

// Gives no result, as Diffs and Peaks do at a scale other than 1.
class CFailing : public IMethod {
public:
    // The row in testTable() and getName() both use this constant, so the name asked for and the
    // name reported cannot drift apart.
    static constexpr const char* kName = "Fails";
    bool process(SImage&, const SImage&) override { return false; }
    const char* getName() override { return kName; }
    bool worksWithRGB() override { return true; }
};

// Nearest pixel into red and green; blue is never written.
class CNoBlue : public IMethod {
public:
    static constexpr const char* kName = "No blue";
    // Each result pixel takes the source pixel at the same relative place, rounded down: from 16
    // to 32 columns, x = 5 reads column 5 * 16 / 32 = 2.
    bool process(SImage& d, const SImage& s) override {
        for (int p : {kRed, kGreen})
            for (int x = 0; x < d.width; ++x)
                for (int y = 0; y < d.height; ++y)
                    d.planes[p][x][y] = s.planes[p][x * s.width / d.width][y * s.height / d.height];
        // Success is reported although blue was left alone. That is how a row gets the status "ok"
        // together with the note on the empty plane.
        return true;
    }
    const char* getName() override { return kName; }
    bool worksWithRGB() override { return true; }
};

// Turns a method class into a plain function whose address fits a SMethodRow, with no maker class
// needed for the classes in this document.
template <class M>
std::unique_ptr<IMethod> create() {
    return std::make_unique<M>();
}

// Finds a real method's row by its exact name. An unknown name throws, so a renamed method stops
// the test with a clear message instead of leaving a hole in the table.
const SMethodRow& tableRow(const char* name) {
    for (const SMethodRow& r : methodTable())
        if (std::string(r.name) == name)
            return r;
    throw std::runtime_error(std::string("no method ") + name);
}

// A failing method and one that leaves a plane empty, between two real ones.
std::vector<SMethodRow> testTable() {
    // The order matters: the tests count on DDA at 0, the failure at 1, the empty blue at 2 and
    // Linear at 3, both as row numbers and as values for "-m".
    return {tableRow("DDA"), SMethodRow{"CFailingMaker", CFailing::kName, &create<CFailing>},
            SMethodRow{"CNoBlueMaker", CNoBlue::kName, &create<CNoBlue>}, tableRow("Linear (KTR)")};
}

// Builds a picture from x and y alone, so calling it again gives the same pixels, and a smaller
// scene equals the top left corner of a larger one.
quality::SRgbPicture scene(int w, int h) {
    quality::SRgbPicture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The channels follow different patterns, so swapped channels would show. Red climbs
            // and wraps at 256, green alternates in blocks 3 wide and 2 high, blue stays within 28
            // to 228. At (4, 3) red is 148 + 33 = 181, and green is 30 because 1 + 1 is even.
            std::uint8_t* c = p.at(x, y);
            c[0] = std::uint8_t((x * 37 + y * 11) % 256);
            c[1] = std::uint8_t(((x / 3 + y / 2) % 2) ? 210 : 30);
            c[2] = std::uint8_t(128 + 100 * std::sin(x * 0.7) * std::cos(y * 0.45));
        }
    return p;
}

// The 32-bit bitmap matches makecol32 and getpixel elsewhere in these tests, so colours can be
// compared as whole numbers. The returned pointer owns the bitmap.
BitmapPtr toBitmap(const quality::SRgbPicture& p) {
    BitmapPtr b(create_bitmap_ex(32, p.width, p.height));
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            putpixel(b.get(), x, y, makecol32(p.at(x, y)[0], p.at(x, y)[1], p.at(x, y)[2]));
    return b;
}

// Pixels of the sheet's line at (x, y), `width` wide, that differ from the
// text drawn alone on the background in that colour.
int textMismatches(BITMAP* sheet, int x, int y, int width, const std::string& text, const int (&colour)[3]) {
    // The strip spans the full width and not just the text, so leftovers to the right of the text
    // count as mismatches, and an empty text checks that a line is blank.
    BitmapPtr line(create_bitmap_ex(32, width, SSheetLayout::kLineHeight));
    clear_to_color(line.get(), makecol32(kSheetBackground[0], kSheetBackground[1], kSheetBackground[2]));
    // A background of -1 makes the text transparent, so the cleared colour shows between the
    // strokes. Without the clear before it, the strip would hold undefined pixels.
    textout_ex(line.get(), font, text.c_str(), 0, 0, makecol32(colour[0], colour[1], colour[2]), -1);
    int mismatches = 0;
    for (int j = 0; j < SSheetLayout::kLineHeight; ++j)
        for (int i = 0; i < width; ++i)
            mismatches += getpixel(line.get(), i, j) != getpixel(sheet, x + i, y + j);
    return mismatches;
}

// Cuts text at each separator and keeps empty parts, so a CSV field keeps its index even when the
// fields before it are empty. Empty text gives no parts at all.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    // getline yields nothing after a closing separator, so the empty last part is added by hand:
    // "a,b," gives three parts, and output that ends in a newline gives an empty last line.
    if (!text.empty() && text.back() == separator)
        parts.push_back("");
    return parts;
}

class Compare : public ::testing::Test {
protected:
    CTempDir dir;

    void SetUp() override { testing_support::initAllegroHeadless(); }

    // Writes p under name in the test's folder and returns the full path, ready to be passed as an
    // argument. Saving under the same name again replaces the picture, which the loops below make
    // use of.
    std::string save(const quality::SRgbPicture& p, const std::string& name) {
        std::string path = dir.file(name);
        savePicture(path, toBitmap(p).get());
        return path;
    }

    // The in-process counterpart of SRun: the code runCompare returns and the text it wrote to
    // each of its two streams.
    struct SResult {
        int code;
        std::string out, err;
    };

    // In process, on the test table.
    static SResult compare(const std::vector<std::string>& args) {
        // runCompare takes the arguments that follow the word "compare", so args must not contain
        // that word here, while pelzo() below needs it.
        std::ostringstream out, err;
        const int code = runCompare(args, testTable(), out, err);
        return {code, out.str(), err.str()};
    }

    // Starts the real program with DISPLAY removed, so a test gives the same result on a desktop
    // as on a machine without a screen.
    static SRun pelzo(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"/usr/bin/env", "-u", "DISPLAY", PELZO_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv);
    }

    // Runs the Python script whose first argument picks the job: "shrink" writes a reduced
    // picture, "figures" prints the quality figures as JSON.
    static SRun helper(const std::vector<std::string>& args) {
        std::vector<std::string> argv{PELZO_PYTHON, PELZO_SKIMAGE_HELPER};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv);
    }
};

TEST_F(Compare, TableIsAlignedAndShowsTheFailedAndTheEmpty) {
    const std::string input = save(scene(32, 24), "in.png");
    const SResult r = compare({input, "-s", "2", "-q"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> lines = split(r.out, '\n');
    ASSERT_GE(lines.size(), 8u) << r.out;
    EXPECT_EQ(lines[0], "pelzo compare: " + input + ", scale 2");
    EXPECT_EQ(lines[1].rfind("protocol: area average: INPUT shrunk by 2, zoomed back by 2", 0), 0u) << lines[1];
    const std::string& head = lines[3];
    const std::vector<std::string> names = {"DDA", "Fails", "No blue", "Linear (KTR)"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& row = lines[4 + i];
        EXPECT_EQ(row.substr(0, 3), std::to_string(i) + "  ") << row;
        // Texts start under the start of their heading, so the heading's position is where the row
        // is cut. A column that shifted in one row would give other letters here.
        EXPECT_EQ(row.substr(head.find("method"), names[i].size()), names[i]) << row;
        const std::string status = i == 1 ? "FAILED" : "ok";
        EXPECT_EQ(row.substr(head.find("status"), status.size()), status) << row;
        // Numbers end under the end of their heading.
        const std::size_t psnrEnd = head.find("PSNR-Y") + 6, ssimEnd = head.find("SSIM-B") + 6;
        // psnrEnd is one past the heading's last letter. The character before it must belong to
        // the number and the one at it must be blank, which is what right alignment means. The
        // failed row is held to the same rule.
        EXPECT_NE(row[psnrEnd - 1], ' ') << row;
        EXPECT_EQ(row[psnrEnd], ' ') << row;
        EXPECT_NE(row[ssimEnd - 1], ' ') << row;
    }
    EXPECT_NE(lines[5].find("no result for this picture and scale"), std::string::npos) << lines[5];
    const std::size_t sizeEnd = head.find("size") + 4;
    // Five characters up to the end of the heading and the blank behind it: "32x24" fills the
    // five, and the failed row has its dash in the last of them.
    EXPECT_EQ(lines[5].substr(sizeEnd - 5, 6), "    - ") << lines[5];
    EXPECT_EQ(lines[4].substr(sizeEnd - 5, 6), "32x24 ") << lines[4];
    EXPECT_NE(lines[6].find("nothing written to blue"), std::string::npos) << lines[6];
    EXPECT_EQ(lines[4].find("nothing written"), std::string::npos) << lines[4];
}

TEST_F(Compare, CsvAndJsonCarryTheSameFigures) {
    const std::string input = save(scene(32, 24), "in.png");
    const SResult csv = compare({input, "-s", "2", "-q", "--format", "csv", "--seed", "7"});
    ASSERT_EQ(csv.code, 0) << csv.err;
    const std::vector<std::string> lines = split(csv.out, '\n');
    ASSERT_EQ(lines.size(), 6u) << csv.out;  // header, four rows, the empty string after the last newline
    EXPECT_EQ(lines[0],
              "index,method,status,time_ms,width,height,psnr_y,ssim_y,psnr_r,psnr_g,psnr_b,ssim_r,ssim_g,ssim_b,"
              "empty_planes,error,protocol");
    std::vector<std::vector<std::string>> rows;
    for (int i = 1; i <= 4; ++i) {
        // Cutting at commas is enough because no name, message or list in this table contains one.
        // Of the 17 fields, 4 and 5 are the size, 6 to 13 the figures, 14 the empty planes, 15 the
        // error and 16 the protocol.
        rows.push_back(split(lines[std::size_t(i)], ','));
        ASSERT_EQ(rows.back().size(), 17u) << lines[std::size_t(i)];
        EXPECT_EQ(rows.back()[16], "area-average");
        EXPECT_EQ(rows.back()[4] + "x" + rows.back()[5], i == 2 ? "x" : "32x24");
    }
    EXPECT_EQ(rows[1][2], "failed");
    for (int k = 6; k < 14; ++k)
        EXPECT_EQ(rows[1][std::size_t(k)], "") << k;
    EXPECT_EQ(rows[1][15], "no result for this picture and scale");
    EXPECT_EQ(rows[2][14], "blue");

    const SResult json = compare({input, "-s", "2", "-q", "--format", "json", "--seed", "7"});
    ASSERT_EQ(json.code, 0) << json.err;
    testing_support::writeFile(dir.file("out.json"), json.out);
    // A real JSON parser reads the output, so broken syntax fails as well as a wrong value. The
    // figures are printed with four and six decimals to match the CSV's text, and can then be
    // compared as strings. A null figure prints as None.
    const SRun check = runProgram(
        {PELZO_PYTHON, "-c",
         "import json, sys\n"
         "d = json.load(open(sys.argv[1]))\n"
         "print(d['protocol'], d['border'], d['seed'], d['reference'])\n"
         "for r in d['results']:\n"
         "    print(r['index'], r['name'], r['status'], r['width'], r['height'], r['empty_planes'], r['error'],\n"
         "          r['psnr'] and '%.4f' % r['psnr']['y'], r['ssim'] and '%.6f' % r['ssim']['b'])\n",
         dir.file("out.json")});
    ASSERT_EQ(check.exitCode, 0) << check.err << json.out;
    const std::vector<std::string> seen = split(check.out, '\n');
    ASSERT_EQ(seen.size(), 6u) << check.out;
    EXPECT_EQ(seen[0], "area-average 2 7 None");
    // Field 6 is the PSNR of Y and field 13 the SSIM of blue, the first and the last of the
    // figures, so a shift of the columns between the two formats would be noticed.
    EXPECT_EQ(seen[1], "0 DDA ok 32 24 [] None " + rows[0][6] + " " + rows[0][13]);
    EXPECT_EQ(seen[2], "1 Fails failed None None [] no result for this picture and scale None None");
    EXPECT_EQ(seen[3], "2 No blue ok 32 24 ['blue'] None " + rows[2][6] + " " + rows[2][13]);
    EXPECT_EQ(seen[4], "3 Linear (KTR) ok 32 24 [] None " + rows[3][6] + " " + rows[3][13]);
}

// At scale 1.5 and with no reference given, the method still runs and has a size, but there is
// nothing to measure it against: the row stays "ok" and the protocol reads "none".
TEST_F(Compare, WithoutAReferenceThereAreNoFigures) {
    const std::string input = save(scene(16, 12), "in.png");
    const SResult r = compare({input, "-s", "1.5", "-q", "-f", "csv", "-m", "DDA"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(split(r.out, '\n')[1].substr(0, 9), "0,DDA,ok,");
    // The size is 16 * 1.5 = 24 by 12 * 1.5 = 18. After it come ten empty fields, the eight
    // figures, the empty planes and the error, and then the protocol.
    EXPECT_NE(r.out.find(",24,18,,,,,,,,,,,none"), std::string::npos) << r.out;
    const SResult t = compare({input, "-s", "1.5", "-q", "-m", "DDA"});
    EXPECT_NE(t.out.find("protocol: none"), std::string::npos) << t.out;
}

// Every tile shows its own method's result under its own name.
TEST_F(Compare, SheetTilesAreWhereTheLabelsSay) {
    const quality::SRgbPicture small = scene(16, 12);
    const std::string input = save(small, "in.png");
    const std::string reference = save(scene(32, 24), "ref.png");
    const std::string sheetPath = dir.file("sheet.png");
    // The crop starts away from the corner and has unequal sides, so a forgotten offset or swapped
    // axes would give wrong tiles. It ends at 24, 16, inside the 32 by 24 results.
    const int cx = 4, cy = 6, cw = 20, ch = 10;
    const SResult r = compare({input, "-s", "2", "-q", "-r", reference, "--sheet", sheetPath, "--crop", "4,6,20,10"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("protocol: results compared with the reference"), std::string::npos);

    // The expected pictures: the reference, then each method's own run.
    std::vector<quality::SRgbPicture> expected = {scene(32, 24)};
    const BitmapPtr source = toBitmap(small);
    // Each method is run here without the compare command, which makes the expected pictures
    // independent of the code that draws the sheet. The failing method also gets an entry, so that
    // tile t keeps matching expected[t]; that entry is never compared.
    for (const SMethodRow& row : testTable()) {
        std::unique_ptr<IMethod> method = row.create();
        quality::SRgbPicture picture(32, 24);
        SRunIo io;
        io.importSource = [&] { return imageFromSource(source.get()); };
        io.exportResult = [&](const SImage& d, bool rgb) {
            const BitmapPtr b = exportResult(d, rgb);
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 32; ++x) {
                    const int p = getpixel(b.get(), x, y);
                    picture.at(x, y)[0] = std::uint8_t(getr32(p));
                    picture.at(x, y)[1] = std::uint8_t(getg32(p));
                    picture.at(x, y)[2] = std::uint8_t(getb32(p));
                }
        };
        runPipeline(*method, "2", io);
        expected.push_back(picture);
    }
    // Entries 1 and 4 are DDA and Linear, as entry 0 is the reference. If the two were equal,
    // tiles that had changed places would pass unnoticed.
    ASSERT_NE(expected[1].rgb, expected[4].rgb) << "DDA and Linear must differ for the test to tell them apart";

    const BitmapPtr sheet = loadPicture(sheetPath);
    // Five tiles: the reference and the four methods of the test table. The zoom of 8 turns the
    // crop of 20 by 10 into 160 by 80 pixels on the sheet.
    const SSheetLayout l = sheetLayout(5, cw, ch);
    ASSERT_EQ(l.zoom, 8);
    // The size is settled first, because the pixel reads below use positions from the layout and
    // mean nothing on a sheet of another size.
    ASSERT_EQ(sheet->w, l.sheetWidth);
    ASSERT_EQ(sheet->h, l.sheetHeight);
    const std::vector<std::string> names = {"Reference", "DDA", "Fails", "No blue", "Linear (KTR)"};
    const int background = makecol32(kSheetBackground[0], kSheetBackground[1], kSheetBackground[2]);
    for (int t = 0; t < 5; ++t) {
        // The name, drawn alone on the background, must match the sheet's first line.
        BitmapPtr label(create_bitmap_ex(32, l.cellWidth, SSheetLayout::kLineHeight));
        clear_to_color(label.get(), background);
        textout_ex(label.get(), font, names[std::size_t(t)].c_str(), 0, 0,
                   makecol32(kSheetText[0], kSheetText[1], kSheetText[2]), -1);
        int mismatches = 0;
        for (int y = 0; y < SSheetLayout::kLineHeight; ++y)
            for (int x = 0; x < l.cellWidth; ++x)
                mismatches += getpixel(label.get(), x, y) != getpixel(sheet.get(), l.cellX(t) + x, l.lineY(t, 0) + y);
        EXPECT_EQ(mismatches, 0) << "label of tile " << t << ", " << names[std::size_t(t)];

        const int failedTile = makecol32(kSheetFailedTile[0], kSheetFailedTile[1], kSheetFailedTile[2]);
        mismatches = 0;
        int failedFill = 0;
        for (int y = 0; y < ch * l.zoom; ++y)
            for (int x = 0; x < cw * l.zoom; ++x) {
                const int p = getpixel(sheet.get(), l.pictureX(t) + x, l.pictureY(t) + y);
                // The failed tile has no picture to compare with, so its grey pixels are counted
                // instead and the rest of the step is skipped.
                if (t == 2) {
                    failedFill += p == failedTile;
                    continue;
                }
                // Every crop pixel covers 8 by 8 sheet pixels. Column 17 of a tile is crop column
                // 17 / 8 = 2 and therefore column 4 + 2 = 6 of the result.
                const std::uint8_t* e = expected[std::size_t(t)].at(cx + x / l.zoom, cy + y / l.zoom);
                mismatches += p != makecol32(e[0], e[1], e[2]);
            }
        EXPECT_EQ(mismatches, 0) << "picture of tile " << t << ", " << names[std::size_t(t)];
        if (t == 2) {  // all grey but the cross
            // The tile has 20 * 10 * 64 = 12800 pixels, of which at least 11520 must be plain
            // grey. The tenth left over is room for the cross.
            EXPECT_GE(failedFill, cw * ch * l.zoom * l.zoom * 9 / 10);
        }
    }
    // The failed tile says so in its second line, the one without blue in its fourth.
    auto lineHasInk = [&](int t, int line, const int(&colour)[3]) {
        const int c = makecol32(colour[0], colour[1], colour[2]);
        // Eight rows are enough, as Allegro's built-in font is 8 pixels high. One pixel in exactly
        // the asked colour counts as text.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < l.cellWidth; ++x)
                if (getpixel(sheet.get(), l.cellX(t) + x, l.lineY(t, line) + y) == c)
                    return true;
        return false;
    };
    EXPECT_TRUE(lineHasInk(2, 1, kSheetFailedText));
    EXPECT_TRUE(lineHasInk(3, 3, kSheetText));
    // The counterpart to the check above: DDA wrote all its planes, so its fourth line has no
    // text, which shows that the note isn't put on every tile.
    EXPECT_FALSE(lineHasInk(1, 3, kSheetText));
    // The failed tile's reason, wrapped to its 20 characters rather than cut.
    ASSERT_EQ(l.cellWidth / 8, 20);
    // "no result for this" has 18 characters, and with " picture" it would have 26, more than the
    // 20 that fit. The break must therefore come before "picture".
    EXPECT_EQ(
        textMismatches(sheet.get(), l.cellX(2), l.lineY(2, 2), l.cellWidth, "no result for this", kSheetFailedText), 0);
    EXPECT_EQ(
        textMismatches(sheet.get(), l.cellX(2), l.lineY(2, 3), l.cellWidth, "picture and scale", kSheetFailedText), 0);
    // The header says which rectangle the tiles show.
    const int across = l.sheetWidth - 2 * SSheetLayout::kMargin;
    EXPECT_EQ(
        textMismatches(sheet.get(), SSheetLayout::kMargin, l.headerY(0), across, "crop 4,6,20,10 of 32x24", kSheetText),
        0);
    // The crop was given on the command line, so the header's second line, which explains a
    // default crop, must be blank.
    EXPECT_EQ(textMismatches(sheet.get(), SSheetLayout::kMargin, l.headerY(1), across, "", kSheetText), 0);
}

// The limits are met exactly in two rows: texts of 36 and 20 characters stay on one line when that
// many fit. Two blanks in a row make no empty line. A word longer than the line is cut into
// pieces, and the next word joins the last piece only if it fits, so "klm" gets its own line after
// "ij". An empty text gives one empty line and not none.
TEST(SheetText, WrapsAtBlanksAndCutsOnlyLongWords) {
    const struct {
        std::string text;
        int chars;
        std::vector<std::string> lines;
    } cases[] = {
        {"no result for this picture and scale", 20, {"no result for this", "picture and scale"}},
        {"no result for this picture and scale", 36, {"no result for this picture and scale"}},
        {"exactly twenty chars", 20, {"exactly twenty chars"}},
        {"a  b", 1, {"a", "b"}},
        {"abcdefghij klm", 4, {"abcd", "efgh", "ij", "klm"}},
        {"", 10, {""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wrapText(c.text, c.chars), c.lines) << "'" << c.text << "' in " << c.chars;
}

// The whole protocol, figures included, against scikit-image on the zooms
// that `pelzo zoom` writes from scikit-image's own shrink.
TEST_F(Compare, ProtocolFiguresMatchScikitImage) {
    // 45 by 38 leaves a remainder for each scale: by 2 the width drops to 44, by 3 the height
    // drops to 36. So the cut to a multiple of the scale is tested along with the figures.
    const std::string input = save(scene(45, 38), "in.png");
    for (const char* method : {"DDA", "Xcub (JW)"})
        for (const int f : {2, 3}) {
            const std::string what = std::string(method) + " by " + std::to_string(f);
            const std::string small = dir.file("small.png"), zoomed = dir.file("zoomed.png"),
                              cropped = dir.file("cropped.png");
            // The helper's shrink is zoomed by the program, and the helper then measures that
            // zoom. The same steps inside compare must end in the same figures.
            ASSERT_EQ(helper({"shrink", input, std::to_string(f), small}).exitCode, 0);
            ASSERT_EQ(pelzo({"zoom", "-q", "-m", method, "-s", std::to_string(f), small, zoomed}).exitCode, 0);
            const quality::SRgbPicture original = scene(45, 38);
            // Integer division first and then multiplication rounds down to a multiple of f: 45 /
            // 2 * 2 = 44. The original is cut to this so that it has the same size as the zoomed
            // picture.
            save(quality::topLeft(original, 45 / f * f, 38 / f * f), "cropped.png");
            const SRun theirs = helper({"figures", zoomed, cropped, std::to_string(f)});
            ASSERT_EQ(theirs.exitCode, 0) << theirs.err;
            const SRun ours = pelzo({"compare", "-q", "-f", "csv", "-m", method, "-s", std::to_string(f), input});
            ASSERT_EQ(ours.exitCode, 0) << ours.err;
            const std::vector<std::string> row = split(split(ours.out, '\n')[1], ',');
            // The pairs stand in the order of the CSV's columns from field 6 on, so entry k
            // belongs to field 6 + k.
            const char* keys[8][2] = {{"psnr", "y"}, {"ssim", "y"}, {"psnr", "r"}, {"psnr", "g"},
                                      {"psnr", "b"}, {"ssim", "r"}, {"ssim", "g"}, {"ssim", "b"}};
            for (int k = 0; k < 8; ++k) {
                // The key is looked for behind its section's start, since "y" occurs under both
                // "psnr" and "ssim". A missing section makes the second search start past the end
                // and fail too, so one check covers both.
                const std::size_t section = theirs.out.find(std::string("\"") + keys[k][0] + "\": {");
                const std::size_t at = theirs.out.find(std::string("\"") + keys[k][1] + "\": ", section);
                ASSERT_NE(at, std::string::npos) << theirs.out;
                // The quoted key with its colon and blank is 5 characters long, and stod stops
                // where the number ends. PSNR, at k = 0 and 2 to 4, may differ by 0.01, SSIM by
                // 0.0001.
                EXPECT_NEAR(std::stod(row[std::size_t(6 + k)]), std::stod(theirs.out.substr(at + 5)),
                            k == 0 || (k >= 2 && k < 5) ? 0.01 : 1e-4)
                    << what << ", " << keys[k][0] << " " << keys[k][1];
            }
        }
}

TEST_F(Compare, ExitCodesAndMessages) {
    const std::string input = save(scene(16, 12), "in.png");
    const std::string wrongSize = save(scene(20, 12), "wrong.png");
    // Code 2 is for what is wrong with the options, code 1 for what turns up in the files or the
    // run. The crop 10,0,8,4 would end at column 18, beyond the 16 columns of a result that was
    // shrunk and zoomed back to the input's size.
    const struct {
        std::vector<std::string> args;
        int code;
        std::string inErr;
    } cases[] = {
        {{input}, 2, "--scale is required"},
        {{"-s", "2"}, 2, "INPUT is required"},
        {{input, "-s", "0"}, 2, "the scale must be a positive number, not '0'"},
        {{input, "-s", "2", "-m", "DDA,Nope"}, 2, "unknown method 'Nope'; the methods are 0 \"DDA\""},
        {{input, "-s", "2", "-f", "xml"}, 2, "the format must be table, csv or json, not 'xml'"},
        {{input, "-s", "2", "--crop", "0,0,4,4"}, 2, "--crop requires --sheet"},
        {{input, "-s", "2", "--keep", dir.file("kept")}, 2, "--keep requires --view"},
        {{input, "-s", "2", "--sheet", dir.file("s.bmp")}, 2, "the contact sheet is a PNG file"},
        {{input, "-s", "2", "--sheet", dir.file("s.png"), "--crop", "10,0,8,4"},
         2,
         "the crop must lie within the results' 16x12 pixels"},
        {{input, "-s", "2", "--result", "nameonly"}, 2, "--result needs NAME=FILE"},
        {{input, "-s", "2", "-r", wrongSize}, 1, "is 20x12, the results are 32x24"},
        {{dir.file("missing.png"), "-s", "2"}, 1, "missing.png"},
        {{input, "-s", "20"}, 1, "the input is smaller than the scale"},
        {{input, "-s", "2", "--sheet", dir.file("no/such/dir/s.png")}, 1, "s.png"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"compare", "-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const SRun run = pelzo(args);
        std::string joined;
        for (const std::string& a : c.args)
            joined += a + " ";
        EXPECT_EQ(run.exitCode, c.code) << joined << run.err;
        // Only a piece of the message is looked for, as some messages go on with a full path or
        // the list of methods.
        EXPECT_NE(run.err.find(c.inErr), std::string::npos) << joined << "\n" << run.err;
    }
    const SRun help = pelzo({"compare", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("area-average"), std::string::npos);
    EXPECT_NE(pelzo({"--help"}).out.find("\n  pelzo compare "), std::string::npos);
}

TEST_F(Compare, GivenResultsAreComparedAlike) {
    const quality::SRgbPicture original = scene(32, 24);
    const std::string input = save(original, "in.png");
    const std::string same = save(original, "same.png");
    const SRun run = pelzo({"compare", "-q", "-f", "csv", "-m", "DDA", "-s", "2", input, "--result", "Copy=" + same});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The original itself, as a zoom: identical, so infinite PSNR and SSIM 1.
    EXPECT_EQ(split(run.out, '\n')[2],
              ",Copy,ok,,32,24,inf,1.000000,inf,inf,inf,1.000000,1.000000,1.000000,,,area-average");
}

// The Fourier maker says farewell at exit, after the table: on standard
// error, or not at all with --quiet, never among the CSV rows.
TEST_F(Compare, StandardOutputHoldsOnlyTheTable) {
    const std::string input = save(scene(8, 6), "in.png");
    for (const bool quiet : {false, true}) {
        std::vector<std::string> args = {"compare", "-f", "csv", "-m", "Furje (KTR)", "-s", "2", input};
        if (quiet)
            args.push_back("-q");
        // The program has to be run as a process of its own: the text in question is written at
        // exit, which a call of runCompare in this process would not show.
        const SRun run = pelzo(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<std::string> lines = split(run.out, '\n');
        ASSERT_GE(lines.size(), 2u) << run.out;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            // The output ends in a newline, so the last part is empty and is passed over. Any
            // other line that isn't the method's row fails.
            if (!lines[i].empty()) {
                EXPECT_EQ(lines[i].rfind("8,Furje (KTR),ok,", 0), 0u) << lines[i];
            }
        }
        EXPECT_EQ(run.err.find("~CFurje2dMaker") != std::string::npos, !quiet) << run.err;
    }
}

// The input may stand before, between or after the lists of methods and
// results; a list is one word, or the option given again.
TEST_F(Compare, ListsAndTheInputInAnyOrder) {
    const std::string input = save(scene(16, 12), "in.png");
    const std::string sheet = dir.file("sheet.png");
    using Names = std::vector<std::string>;
    const Names both = {"DDA", "Linear (KTR)"};
    // A row expects either the method names in the order of the output or a piece of a usage
    // error. Rows come out in the order asked for, not the table's: "-m3" before "-m0" puts Linear
    // first. Repeats fall together, whatever the case of the letters, so "0,0,dda" is one row. In
    // "-m 0 3 input" the 3 is taken as the input, and so the real path is the one reported as
    // unexpected.
    const struct {
        std::vector<std::string> args;
        Names rows;
        std::string error = "";  // a usage error, a piece of its message
    } cases[] = {
        {{"-m", "DDA,3", input, "-s", "2"}, both},
        {{input, "-m", "DDA,3", "-s", "2"}, both},
        {{"-s", "2", "-m", "DDA,3", input}, both},
        {{"-m", "0", "-m", "3", input, "-s", "2"}, both},
        {{"--methods=0", "--methods", "3", input, "-s", "2"}, both},
        {{"-m3", input, "-s2", "-m0"}, {"Linear (KTR)", "DDA"}},
        {{"-qm", "0", input, "-s", "2"}, {"DDA"}},
        {{"-m", "0,0,dda", input, "-s", "2"}, {"DDA"}},
        {{input, "-s", "2", "-m", "0", "3"}, {}, "unexpected argument '3'"},
        {{"-m", "0", "3", input, "-s", "2"}, {}, "unexpected argument '" + input + "'"},
        {{"-m", "0", "--", input, "-s", "2"}, {}, "--scale is required"},  // after "--" all is operands
        {{"-s", "2", "-m", "0", "--", input}, {"DDA"}},
        {{"--result", "Copy=" + input, input, "-s", "2", "-m", "0"}, {"DDA", "Copy"}},
        {{"-m", "0", "--result", "A=" + input, "--result", "B=" + input, input, "-s", "2"}, {"DDA", "A", "B"}},
        {{input, "--result", "A=" + input, "-m", "3", "--result=B=" + input, "-s", "2"}, {"Linear (KTR)", "A", "B"}},
        {{"--sheet", sheet, "--crop", "0,0,4,4", input, "-s", "2", "-m", "0"}, {"DDA"}},
        {{"--sheet", sheet, "--crop", "0", "0", "4", "4", input, "-s", "2", "-m", "0"}, {}, "--crop needs X,Y,W,H"},
        {{"-s", "2", "-m", "0"}, {}, "INPUT is required"},
        {{input, "-s", "2", "-m", "0", input}, {}, "unexpected argument '" + input + "'"},
        {{input, "-s", "2", "-m", "0", "--", input}, {}, "unexpected argument '" + input + "'"},
    };
    for (const auto& c : cases) {
        // Put in front of every row, so that the names can be read from CSV whatever the row
        // itself adds.
        std::vector<std::string> args = {"-q", "-f", "csv"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string joined;
        for (const std::string& a : c.args)
            joined += a + " ";
        const SResult r = compare(args);
        if (!c.error.empty()) {
            EXPECT_EQ(r.code, 2) << joined << r.err;
            EXPECT_NE(r.err.find(c.error), std::string::npos) << joined << r.err;
            continue;
        }
        ASSERT_EQ(r.code, 0) << joined << r.err;
        Names rows;
        for (const std::string& line : split(r.out, '\n'))
            if (!line.empty() && line.rfind("index,", 0) != 0)
                rows.push_back(split(line, ',')[1]);
        EXPECT_EQ(rows, c.rows) << joined;
    }
    // Two rows name this file and one of them is refused for its crop, so the file must come from
    // the row that succeeds.
    EXPECT_TRUE(testing_support::fileExists(sheet));
}

// Quiet comes from the options as read: a group of short flags counts too.
TEST_F(Compare, QuietInEveryFormKeepsTheFarewellOff) {
    const std::string input = save(scene(8, 6), "in.png");
    const struct {
        std::vector<std::string> args;
        bool farewell;
    } cases[] = {
        {{"-f", "csv"}, true},
        {{"-q", "-f", "csv"}, false},
        {{"--quiet", "-f", "csv"}, false},
        {{"-qf", "csv"}, false},
    };
    // The flags are added behind the input here. The group "-qf" ends in an option that takes a
    // value, so "csv" still belongs to "-f" while "-q" counts as given.
    for (const auto& c : cases) {
        std::vector<std::string> args = {"compare", "-m", "Furje (KTR)", "-s", "2", input};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const SRun run = pelzo(args);
        ASSERT_EQ(run.exitCode, 0) << c.args[0] << run.err;
        EXPECT_EQ(run.err.find("~CFurje2dMaker") != std::string::npos, c.farewell) << c.args[0] << run.err;
        // Quiet or not, the text may not reach standard output, where it would end up among the
        // CSV rows.
        EXPECT_EQ(run.out.find("~CFurje2dMaker"), std::string::npos) << c.args[0];
    }
}

TEST_F(Compare, OnATerminalABarForEachMethodInsteadOfTheirLines) {
    if (!testing_support::terminalAvailable())
        GTEST_SKIP() << "no script(1) to give pelzo a terminal";
    const std::string input = save(scene(16, 12), "in.png");
    const std::vector<std::string> args = {PELZO_BIN, "compare", "-m", "DDA,Linear (KTR)", "-s", "2", input};
    // The locale is fixed so that the bar is drawn alike on every machine. A terminal has one
    // screen for both streams, so everything is found in out.
    const SRun terminal = testing_support::runOnTerminal(args, {"LC_ALL=C.UTF-8"});
    ASSERT_EQ(terminal.exitCode, 0) << terminal.out;
    EXPECT_NE(terminal.out.find("[1/2]  DDA  "), std::string::npos) << terminal.out;
    EXPECT_NE(terminal.out.find("[2/2]  Linear (KTR)  "), std::string::npos) << terminal.out;
    // A carriage return followed by the escape sequence that clears to the end of the line: this
    // wipes the bar before the table is printed.
    EXPECT_NE(terminal.out.find("\r\033[K"), std::string::npos) << "the bar is not removed";
    EXPECT_EQ(terminal.out.find("makeMethod"), std::string::npos) << terminal.out;
    EXPECT_NE(terminal.out.find("pelzo compare: " + input), std::string::npos) << terminal.out;

    // The same command without a terminal must do the opposite: the makers' lines go to standard
    // error, and neither a bar nor a carriage return may get into the saved text.
    const SRun file = runProgram(args);
    ASSERT_EQ(file.exitCode, 0) << file.err;
    EXPECT_NE(file.err.find("CDdaMaker::makeMethod\n"), std::string::npos) << file.err;
    EXPECT_NE(file.err.find("CLinearMaker::makeMethod\n"), std::string::npos) << file.err;
    EXPECT_EQ(file.err.find("[1/2]"), std::string::npos) << file.err;
    EXPECT_EQ(file.err.find('\r'), std::string::npos) << file.err;
    EXPECT_EQ(file.out.rfind("pelzo compare: " + input, 0), 0u) << file.out;
}

// The window itself is tested under Xvfb (tests/compareview); without a
// display the table and the sheet are still there, and no folder is left.
TEST_F(Compare, ViewWithoutADisplaySaysSoAndLeavesNoFolderBehind) {
    const std::string input = save(scene(16, 12), "in.png");
    const std::string tmp = dir.file("tmp");
    // A fresh, empty folder serves as TMPDIR, so whatever is found in it afterwards was left by
    // the program.
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    // Remembers both variables when it is built and puts them back when the test ends, also when
    // an ASSERT leaves early. It must be built before they are changed. An empty text stands for
    // "not set", so a variable that was set but empty comes back unset.
    struct SEnvironment {
        std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "",
                    tmpdir = getenv("TMPDIR") ? getenv("TMPDIR") : "";
        ~SEnvironment() {
            display.empty() ? unsetenv("DISPLAY") : setenv("DISPLAY", display.c_str(), 1);
            tmpdir.empty() ? unsetenv("TMPDIR") : setenv("TMPDIR", tmpdir.c_str(), 1);
        }
    } restore;
    // The child process inherits this environment, so the changes are made here rather than passed
    // to pelzo().
    unsetenv("DISPLAY");
    setenv("TMPDIR", tmp.c_str(), 1);
    const SRun run =
        pelzo({"compare", "-q", "-m", "DDA", "-s", "2", input, "--sheet", dir.file("sheet.png"), "--view"});
    // The missing window makes the exit code 1, but the table and the sheet must still have been
    // produced.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("pelzo view: cannot open a window: no display (DISPLAY is not set)"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.out.rfind("pelzo compare: " + input, 0), 0u) << run.out;
    EXPECT_TRUE(testing_support::fileExists(dir.file("sheet.png")));
    EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "the pictures' temporary folder is left in " << tmp;

    // With "--keep" the folder is the user's own and has to stay, even though the window fails. It
    // holds the list and the pictures, numbered from 00 for the original.
    const SRun kept = pelzo({"compare", "-q", "-m", "DDA", "-s", "2", input, "--view", "--keep", dir.file("kept")});
    EXPECT_EQ(kept.exitCode, 1) << kept.err;
    EXPECT_EQ(testing_support::readFile(dir.file("kept/view.txt")).substr(0, 1), "#");
    EXPECT_TRUE(testing_support::fileExists(dir.file("kept/00-Original.png")));
    EXPECT_TRUE(testing_support::fileExists(dir.file("kept/01-DDA.png")));
}

}  // namespace

namespace {

// Nearest pixel, optionally with a black square at (kPatchX, kPatchY): a known
// place where two results differ.
template <bool patched>
class CNearest : public IMethod {
public:
    // The place is given in result pixels, so the square covers columns 200 to 215 and rows 40 to
    // 55. A result of 200 columns or fewer never reaches it, and the two variants then give equal
    // pictures.
    static constexpr int kPatchX = 200, kPatchY = 40, kPatchSide = 16;
    bool process(SImage& d, const SImage& s) override {
        for (int p : {kRed, kGreen, kBlue})
            for (int x = 0; x < d.width; ++x)
                for (int y = 0; y < d.height; ++y) {
                    const bool patch =
                        patched && x >= kPatchX && x < kPatchX + kPatchSide && y >= kPatchY && y < kPatchY + kPatchSide;
                    // Outside the square both variants read the same source pixel, so the square
                    // is the one place where their results can differ.
                    d.planes[p][x][y] = patch ? 0 : s.planes[p][x * s.width / d.width][y * s.height / d.height];
                }
        return true;
    }
    const char* getName() override { return patched ? "Patched" : "Nearest"; }
    bool worksWithRGB() override { return true; }
};

using CPlain = CNearest<false>;
using CPatched = CNearest<true>;

// The straight reading: every window's sum of spreads, the first largest.
SCrop everyWindow(const std::vector<const quality::SRgbPicture*>& pictures, int side) {
    // The size comes from the first picture, so the list may not be empty, and the others must be
    // at least as large as the first.
    const int w = pictures[0]->width, h = pictures[0]->height;
    // A window larger than the picture shrinks to it, separately in each direction: side 35 on 40
    // by 30 gives 35 by 30.
    const int cw = std::min(side, w), ch = std::min(side, h);
    SCrop best{0, 0, cw, ch};
    // Starting below zero lets the first window win even with a sum of 0, which is why equal
    // pictures give the corner.
    long long bestSum = -1;
    for (int y0 = 0; y0 + ch <= h; ++y0)
        for (int x0 = 0; x0 + cw <= w; ++x0) {
            long long sum = 0;
            for (int y = y0; y < y0 + ch; ++y)
                for (int x = x0; x < x0 + cw; ++x)
                    for (int k = 0; k < 3; ++k) {
                        // The spread of a channel is its highest value less its lowest over all
                        // pictures: 30 and 210 add 180. A single picture adds nothing anywhere.
                        int lo = 255, hi = 0;
                        for (const quality::SRgbPicture* p : pictures) {
                            lo = std::min(lo, int(p->at(x, y)[k]));
                            hi = std::max(hi, int(p->at(x, y)[k]));
                        }
                        sum += hi - lo;
                    }
            // Only a larger sum replaces the best one, so among equal windows the first counts,
            // going from the top down and from left to right within a row.
            if (sum > bestSum) {
                bestSum = sum;
                best = SCrop{x0, y0, cw, ch};
            }
        }
    return best;
}

}  // namespace

TEST(DifferingWindow, FindsWhereThePicturesPart) {
    const quality::SRgbPicture base = scene(40, 30);
    // Copies the base and fills a square with one value in all three channels, so the copy can
    // differ from the base nowhere else.
    auto withPatch = [&](int x0, int y0, int side, std::uint8_t value) {
        quality::SRgbPicture p = base;
        for (int y = y0; y < y0 + side; ++y)
            for (int x = x0; x < x0 + side; ++x)
                std::fill(p.at(x, y), p.at(x, y) + 3, value);
        return p;
    };
    const quality::SRgbPicture weak = withPatch(2, 20, 4, 0), strong = withPatch(25, 3, 4, 255);
    const quality::SRgbPicture both = withPatch(25, 3, 4, 255);
    // Holds both squares, the white one at the upper right and the black one at the lower left, so
    // the search has to weigh two places against each other.
    quality::SRgbPicture two = both;
    for (int y = 20; y < 24; ++y)
        for (int x = 2; x < 6; ++x)
            std::fill(two.at(x, y), two.at(x, y) + 3, 0);
    // A window of 8 holds the square at columns 25 to 28 when it starts at 21 to 25, and the rows
    // 3 to 6 when it starts at 0 to 3, so the first is 21, 0. For the square at 2, 20 the window
    // must reach row 23, which makes 0, 16 the first.
    const struct {
        const char* what;
        std::vector<const quality::SRgbPicture*> pictures;
        int side;
        SCrop expected;
    } cases[] = {
        // Every window holding the whole square ties; the first from the top wins.
        {"one square", {&base, &strong}, 8, {21, 0, 8, 8}},
        {"one square, a third picture alike", {&base, &base, &strong}, 8, {21, 0, 8, 8}},
        {"square low on the left", {&weak, &base}, 8, {0, 16, 8, 8}},
        {"the stronger of two", {&base, &two}, 8, {21, 0, 8, 8}},
        {"identical pictures: the corner", {&base, &base}, 8, {0, 0, 8, 8}},
        {"one picture: the corner", {&strong}, 8, {0, 0, 8, 8}},
        {"window wider than the picture", {&base, &strong}, 35, {0, 0, 35, 30}},
        {"window larger than the picture", {&base, &strong}, 64, {0, 0, 40, 30}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(differingWindow(c.pictures, c.side), c.expected) << c.what;
        EXPECT_EQ(differingWindow(c.pictures, c.side), everyWindow(c.pictures, c.side)) << c.what;
    }
    // Pictures that differ everywhere, against the straight reading.
    quality::SRgbPicture noisy(23, 17);
    // A fixed start value makes the noise the same in each run. The unsigned state wraps at 2^32,
    // and its top byte becomes the pixel value.
    std::uint32_t state = 12345;
    for (std::uint8_t& v : noisy.rgb)
        v = std::uint8_t((state = state * 1103515245u + 12345u) >> 24);
    // The sides go from a single pixel to the full height of 17. The noisy picture stands first
    // because the window is kept within the first picture's 23 by 17, and the base is larger.
    for (const int side : {1, 5, 16, 17})
        EXPECT_EQ(differingWindow({&noisy, &base}, side), everyWindow({&noisy, &base}, side)) << side;
}

// Large results without --crop: the sheet shows the window where the two
// methods part and says so; small ones stay whole.
TEST_F(Compare, DefaultCropShowsWhereTheResultsDiffer) {
    // The two methods differ in nothing but the black square, so it is known beforehand where the
    // default crop must fall.
    const std::vector<SMethodRow> table = {SMethodRow{"CPlainMaker", "Nearest", &create<CPlain>},
                                           SMethodRow{"CPatchedMaker", "Patched", &create<CPatched>}};
    // A window of 128 that holds columns 200 to 215 starts at 216 - 128 = 88 at the earliest, and
    // rows 40 to 55 already fit when it starts at 0. The 64 by 48 result is smaller than the
    // window and is shown whole, with the second header line blank.
    const struct {
        int width, height;
        SCrop crop;
        std::vector<std::string> header;
    } cases[] = {
        {300, 280, {88, 0, 128, 128}, {"crop 88,0,128,128 of 300x280", "default: where the results differ most"}},
        {64, 48, {0, 0, 64, 48}, {"whole results, 64x48", ""}},
    };
    for (const auto& c : cases) {
        const std::string input = save(scene(c.width, c.height), "in.png");
        const std::string sheetPath = dir.file("sheet.png");
        std::ostringstream out, err;
        // Called directly and not through the fixture's compare(), which would use the other
        // method table.
        ASSERT_EQ(runCompare({input, "-s", "2", "-q", "--sheet", sheetPath}, table, out, err), 0) << err.str();
        const BitmapPtr sheet = loadPicture(sheetPath);
        // Three tiles: the original and the two methods, which makes tile 2 the patched one.
        const SSheetLayout l = sheetLayout(3, c.crop.width, c.crop.height);
        ASSERT_EQ(sheet->w, l.sheetWidth) << c.width;
        ASSERT_EQ(sheet->h, l.sheetHeight) << c.width;
        const int across = l.sheetWidth - 2 * SSheetLayout::kMargin;
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(textMismatches(sheet.get(), SSheetLayout::kMargin, l.headerY(i), across, c.header[std::size_t(i)],
                                     kSheetText),
                      0)
                << c.header[std::size_t(i)];
        // The patch, black in the patched tile, lies inside the window where it should.
        const int px = CPatched::kPatchX - c.crop.x, py = CPatched::kPatchY - c.crop.y;
        // In the large case the square starts at 200 - 88 = 112, 40 within the crop. The small
        // result doesn't reach column 200, so there is nothing to look for.
        if (px >= 0 && px < c.crop.width && py >= 0 && py < c.crop.height) {
            EXPECT_EQ(getpixel(sheet.get(), l.pictureX(2) + px * l.zoom, l.pictureY(2) + py * l.zoom),
                      makecol32(0, 0, 0));
        }
    }
}

// Diffs and Peaks give no result at a scale other than 1: no size in any format.
TEST_F(Compare, FailedRowsHaveNoSizeInAnyFormat) {
    const std::string input = save(scene(32, 24), "in.png");
    // The list ends in "-f", so the format added for each row becomes its value.
    const std::vector<std::string> base = {"compare", "-q", "-m", "dda,diffs,peaks", "-s", "2", input, "-f"};
    const struct {
        const char* format;
        std::vector<std::string> shown;  // DDA's, Diffs' and Peaks' size, as each format writes it
    } cases[] = {
        {"table", {"32x24", "-", "-"}},
        {"csv", {"32,24", ",", ","}},
        {"json",
         {"\"width\": 32,\n      \"height\": 24", "\"width\": null,\n      \"height\": null",
          "\"width\": null,\n      \"height\": null"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = base;
        args.push_back(c.format);
        const SRun run = pelzo(args);
        ASSERT_EQ(run.exitCode, 0) << c.format << run.err;
        std::vector<std::string> shown;
        if (std::string(c.format) == "table") {
            const std::vector<std::string> lines = split(run.out, '\n');
            const std::size_t end = lines[3].find("size") + 4;
            for (std::size_t i = 4; i < 7; ++i) {
                // The size is right aligned and ends under its heading, so it begins after the
                // last blank before that point: five characters back for "32x24", one for the
                // dash.
                const std::size_t start = lines[i].find_last_of(' ', end - 1) + 1;
                shown.push_back(lines[i].substr(start, end - start));
            }
        } else if (std::string(c.format) == "csv") {
            const std::vector<std::string> lines = split(run.out, '\n');
            for (std::size_t i = 1; i < 4; ++i) {
                const std::vector<std::string> f = split(lines[i], ',');
                // Two empty fields joined by the comma give ",", which is what the failed methods
                // must show.
                shown.push_back(f[4] + "," + f[5]);
            }
        } else {
            // Takes the text from each "width" up to the line with "psnr", so height comes along,
            // and so do the line break and the indent between the two.
            for (std::size_t at = run.out.find("\"width\""); at != std::string::npos;
                 at = run.out.find("\"width\"", at + 1))
                shown.push_back(run.out.substr(at, run.out.find(",\n      \"psnr\"", at) - at));
        }
        EXPECT_EQ(shown, c.shown) << c.format << "\n" << run.out;
    }
}

// A signal while Neural Networks runs: the rows done are printed in the
// format asked for, no sheet is written, and the exit code is 128 + signal.
TEST_F(Compare, InterruptedPrintsTheRowsDone) {
    const std::string input = save(scene(48, 40), "in.png");
    const struct {
        std::vector<std::string> args;
        int signal;
        std::string row;  // DDA's, as the format shows it
    } cases[] = {
        {{"-f", "csv"}, SIGINT, "0,DDA,ok,"},
        {{}, SIGINT, "0  DDA "},
        {{"-f", "json", "--sheet", dir.file("sheet.png")}, SIGINT, "\"name\": \"DDA\""},
        {{"-f", "csv"}, SIGTERM, "0,DDA,ok,"},
    };
    for (const auto& c : cases) {
        // Started with spawn and not through the fixture, because the test needs the process
        // number while the program runs. env replaces itself with the program, so the signal sent
        // to that number reaches pelzo.
        std::vector<std::string> argv = {"/usr/bin/env", "-u",         "DISPLAY", PELZO_BIN, "compare",
                                         "-m",           "dda,neural", "-s",      "2",       input};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        pelzo::SSpawnOptions options;
        options.output = dir.file("out.txt");
        options.error = dir.file("err.txt");
        options.defaultInterrupt = true;
        pid_t pid = 0;
        ASSERT_EQ(pelzo::spawn(argv, options, pid), 0);
        // Off a terminal the methods' lines pass through: Neural has begun
        // once its maker speaks.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Looks at the error file every 20 ms for at most a minute. DDA comes first in the list,
        // so once Neural's maker has spoken there is exactly one finished row. If the time runs
        // out, the signal is sent all the same and the checks below decide.
        while (testing_support::readFile(options.error).find("CNeuralMaker::makeMethod") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            usleep(20000);
        kill(pid, c.signal);
        const auto sent = std::chrono::steady_clock::now();
        const int code = pelzo::waitExit(pid);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        const std::string out = testing_support::readFile(options.output),
                          err = testing_support::readFile(options.error);
        // SIGINT is 2 and SIGTERM 15, so the codes are 130 and 143, as a shell reports a process
        // ended by a signal.
        EXPECT_EQ(code, 128 + c.signal) << c.args.size() << err;
        // The time is counted from the signal, so the wait for Neural to start isn't part of it.
        EXPECT_LT(took, 10.0) << "the method was not cancelled";
        EXPECT_NE(out.find(c.row), std::string::npos) << out;
        // The method that was cut off must not appear at all, not even as a failed row.
        EXPECT_EQ(out.find("Neural"), std::string::npos) << out;
        EXPECT_NE(err.find("pelzo: interrupted; 1 of 2 methods run"), std::string::npos) << err;
        EXPECT_FALSE(testing_support::fileExists(dir.file("sheet.png")));
    }
}

// The methods' own lines (DDA's maker, Diffs' error) on a terminal only with
// --verbose; -q leaves nothing but errors, on a terminal or off it.
TEST_F(Compare, QuietAndVerboseDecideTheMethodsLines) {
    if (!testing_support::terminalAvailable())
        GTEST_SKIP() << "no script(1) to give pelzo a terminal";
    const std::string input = save(scene(16, 12), "in.png");
    // lines tells whether the methods' own output is shown, bar whether the progress bar is. On a
    // terminal the lines need "-v" and the bar is there by default; off it the lines are there by
    // default and the bar never is. "-q" removes both and wins over "-v".
    const struct {
        bool terminal;
        std::vector<std::string> args;
        bool lines, bar;
    } cases[] = {
        {true, {}, false, true},       {true, {"--verbose"}, true, true},         {true, {"-v"}, true, true},
        {true, {"-q"}, false, false},  {true, {"-q", "--verbose"}, false, false}, {false, {}, true, false},
        {false, {"-q"}, false, false}, {false, {"-q", "-v"}, false, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {PELZO_BIN, "compare", "-m", "dda,diffs", "-s", "2", input};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string what = c.terminal ? "terminal" : "file";
        for (const std::string& a : c.args)
            what += " " + a;
        const SRun run = c.terminal ? testing_support::runOnTerminal(args, {"LC_ALL=C.UTF-8"}) : runProgram(args);
        // Diffs fails in every row, yet the exit code is 0: a method without a result is a line in
        // the table and not an error of the run.
        ASSERT_EQ(run.exitCode, 0) << what << run.out << run.err;
        // On a terminal both streams are in `out`; off it the diagnostics are in `err`.
        const std::string& shown = c.terminal ? run.out : run.err;
        EXPECT_EQ(shown.find("CDdaMaker::makeMethod") != std::string::npos, c.lines) << what << "\n" << shown;
        EXPECT_EQ(shown.find("Error in DoraZeduza/mData: exportImg() 2:") != std::string::npos, c.lines) << what << "\n"
                                                                                                         << shown;
        EXPECT_EQ(shown.find("[2/2]  Diffs") != std::string::npos, c.bar) << what << "\n" << shown;
        // The reason for the failure belongs to the table, so it is shown in quiet runs too.
        EXPECT_NE(run.out.find("no result for this picture and scale"), std::string::npos) << what;
        // Rows with "-q" have it as their first argument, so this covers "-q" alone and together
        // with "-v". On a terminal the streams are mixed and cannot be checked for silence.
        if (!c.terminal && c.args.size() && c.args[0] == "-q") {
            EXPECT_EQ(run.err, "") << what;
        }
    }
}
