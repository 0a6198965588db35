#pragma once
// What the pieces of `pelzo compare` share: the options as read, the rows
// of the result and the protocol that decided what they are held against.
// Internal to the command.

#include <allegro.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "image/bitmap.h"
#include "image/layer.h"
#include "methods/registry.h"
#include "quality/metrics.h"

class CInterrupts;
class CProgress;

namespace compare {

enum EProtocol {
    kProtocolNone,         // no reference, no figures
    kProtocolReference,    // --reference REF
    kProtocolAreaAverage,  // shrink, zoom back, compare with the input
};

const char* protocolKey(EProtocol p);  // "none", "reference", "area-average"

struct SOptions {
    std::string input, scale, reference, sheet, format = "table", keep;
    std::vector<int> chosen;                                 // rows of the method table, in order
    std::vector<std::pair<std::string, std::string>> extra;  // --result NAME=FILE
    std::vector<int> crop;                                   // X, Y, W, H, or none
    std::optional<std::uint64_t> seed;
    int threads = 0;
    bool view = false, quiet = false, verbose = false;
};

// One row of the result: a method of the table, or a picture given by --result.
struct SRow {
    int index = -1;  // in the method table, -1 for a given picture
    std::string name;
    bool ok = false;
    std::string error;
    double milliseconds = -1;
    int width = 0, height = 0;  // of the destination
    std::vector<std::string> emptyPlanes;
    quality::SRgbPicture picture;
    bool haveFigures = false;
    quality::SFigures figures;
};

// What the protocol decided: what the methods zoom and what they are held against.
struct SRunInfo {
    EProtocol protocol = kProtocolNone;
    int border = 0;  // pixels left out on every side
    std::string protocolText;
    quality::SRgbPicture source;     // what the methods zoom
    quality::SRgbPicture reference;  // empty without a protocol
    std::string firstName;           // the sheet's first tile
};

quality::SRgbPicture toRgb(BITMAP* b);
BitmapPtr toBitmap(const quality::SRgbPicture& p);

// compare_rows.cpp: the protocol, and every chosen method run on its source.
SRunInfo chooseProtocol(const SOptions& o, double factor, const quality::SRgbPicture& input);
// A signal stops the rows at the method it cancels, which gives no row.
std::vector<SRow> runRows(const std::vector<SMethodRow>& table, const SOptions& o, const SRunInfo& info,
                          CProgress& progress, CInterrupts& interrupts);

// compare_report.cpp: the rows as an aligned table, CSV or JSON.
void printTable(std::ostream& os, const SOptions& o, const SRunInfo& info, const std::vector<SRow>& rows);
void printCsv(std::ostream& os, const SRunInfo& info, const std::vector<SRow>& rows);
void printJson(std::ostream& os, const SOptions& o, const SRunInfo& info, const std::vector<SRow>& rows);
std::string fixed(double v, int decimals);  // "nan", "inf" and "-inf" for those
std::string joined(const std::vector<std::string>& items, const char* separator);

// compare_sheet.cpp: the contact sheet, and the same pictures in pelzo view.
void writeSheet(const SOptions& o, const SRunInfo& info, const std::vector<SRow>& rows,
                const quality::SRgbPicture& input, int width, int height);
int viewResults(const SOptions& o, const SRunInfo& info, const std::vector<SRow>& rows,
                const quality::SRgbPicture& input, std::ostream& err);

}  // namespace compare
