/*
 * Builds the ordered table of zoom methods once and resolves what a user types to a row of it.
 * Small templates turn a method class and its maker's name into a row, and wrappers then set the
 * row's optional fields before it enters the table. A lookup reads the text first as an index,
 * then as a whole name or alias, then as the beginning of one. findMethod accepts the outcome only
 * when a single row is left.
 */
#include "methods/registry.h"

#include <cctype>
#include <cstdlib>

#include "base/log.h"
#include "methods/curve/curve_methods.h"
#include "methods/curve/furje_fast.h"
#include "methods/curve/method_furje.h"
#include "methods/dda/dda.h"
#include "methods/neural/method_neural.h"
#include "methods/peak/method_diff.h"
#include "methods/peak/method_peak.h"
#include "methods/peak/method_se.h"
#include "methods/poly/poly_method.h"

namespace {

// Each maker's name, as its row logs it.
constexpr char kDdaMaker[] = "CDdaMaker", kPolyMaker[] = "CPolyMaker", kAdvPolyMaker[] = "CAdvPolyMaker",
               kLagrangeMaker[] = "CLagrangeMaker", kSEMaker[] = "CSEMaker", kDiffMaker[] = "CDiffMaker",
               kPeakMaker[] = "CPeakMaker", kLinearMaker[] = "CLinearMaker", kSinMaker[] = "CSinMaker",
               kCubMaker[] = "CCubMaker", kNeuralMaker[] = "CNeuralMaker", kXcubMaker[] = "CXcubMaker";

// Maker is a template argument, so each pair gives a plain function whose address fits
// SMethodRow::create. This needs the names to be named arrays, as a string literal cannot be a
// template argument.
template <class M, const char* Maker>
std::unique_ptr<IMethod> made() {
    pelzo::out() << Maker << "::makeMethod" << std::endl;
    return std::make_unique<M>();
}

template <class M, const char* Maker>
SMethodRow row(const char* alias) {
    return SMethodRow{Maker, M::kName, &made<M, Maker>, alias};
}

// A row of a method that works plane by plane (see SMethodRow).
SMethodRow byPlane(SMethodRow r) {
    r.planeByPlane = true;
    return r;
}

// A row whose last pass writes through putValues.
SMethodRow linesOut(SMethodRow r) {
    r.linesOut = true;
    return r;
}

template <class M, const char* Maker>
SMethodRow polyRow(const char* alias) {
    SMethodRow r = row<M, Maker>(alias);
    // The lambda captures nothing, since M::kKind is a constant of the type, and so converts to
    // the plain function pointer in the row.
    r.scratch = [](SSize s, SSize d) { return polyTableBytes(M::kKind, s.width, s.height, d.width, d.height); };
    return r;
}

SMethodRow ddaRow() {
    SMethodRow r = row<CDdaMethod, kDdaMaker>("dda");
    r.pixels = &ddaZoomPixels;
    return r;
}

// "Furje (KTR)" is made by the program's maker object, which logs its line.
std::unique_ptr<IMethod> madeByFurjeMaker() {
    return CFurje2dMaker::instance().makeMethod();
}

}  // namespace

// The table is built on the first call and shared afterwards. A row's position is the index
// methodMatches accepts, so moving a row changes what a typed number selects.
const std::vector<SMethodRow>& methodTable() {
    // Not plane by plane: the polynomials and Neural zoom small pictures' three
    // planes in one loop, and Edge, Diffs and Peaks read every plane at once.
    static const std::vector<SMethodRow> table = {
        byPlane(ddaRow()),
        polyRow<CPolyMethod, kPolyMaker>("poly"),
        polyRow<CAdvPolyMethod, kAdvPolyMaker>("advpoly"),
        polyRow<CLagrangeMethod, kLagrangeMaker>("lagrange"),
        linesOut(row<CSEMethod, kSEMaker>("edge")),
        row<CDiffMethod, kDiffMaker>("diffs"),
        row<CPeakMethod, kPeakMaker>("peaks"),
        linesOut(byPlane(row<CMethodLinear, kLinearMaker>("linear"))),
        byPlane(SMethodRow{"CFurje2dMaker", CMethodFurje2d::kName, &madeByFurjeMaker, "furje",
                           [](SSize s, SSize d) { return furjeScratchBytes(s.width, s.height, d.width, d.height); }}),
        linesOut(byPlane(row<CMethodSin, kSinMaker>("sin"))),
        linesOut(byPlane(row<CMethodCub, kCubMaker>("cub"))),
        row<CMethodNeural, kNeuralMaker>("neural"),
        linesOut(byPlane(row<CMethodXcub, kXcubMaker>("xcub"))),
    };
    return table;
}

std::size_t scratchBytes(const SMethodRow& r, SSize source, SSize destination) {
    return r.scratch ? r.scratch(source, destination) : 0;
}

std::unique_ptr<IMethod> makeMethod(const SMethodRow& r) {
    return r.create();
}

namespace {

std::string lower(std::string s) {
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::vector<int> methodMatches(const std::vector<SMethodRow>& table, const std::string& text) {
    // At most nine digits keep the value within a 32-bit long. A number past the last row, such as
    // 13 with the 13 rows of methodTable(), goes on to the name search.
    if (!text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos) {
        const long index = std::strtol(text.c_str(), nullptr, 10);
        if (index < long(table.size()))
            return {int(index)};
    }
    const std::string wanted = lower(text);
    auto names = [&](const SMethodRow& r) {
        return std::vector<std::string>{lower(r.name), lower(r.alias ? r.alias : "")};
    };
    for (std::size_t i = 0; i < table.size(); ++i)
        for (const std::string& n : names(table[i]))
            if (!n.empty() && n == wanted)
                return {int(i)};
    std::vector<int> begun;
    // An empty text begins every name, so without this return it would match all rows.
    if (wanted.empty())
        return begun;
    for (std::size_t i = 0; i < table.size(); ++i)
        for (const std::string& n : names(table[i]))
            if (n.rfind(wanted, 0) == 0) {
                begun.push_back(int(i));
                // One hit is enough: "pol" begins both "polynomial" and "poly" of the same row,
                // which must count once or findMethod would call it ambiguous.
                break;
            }
    return begun;
}

// For example, "l" begins both "lagrange" and "linear", so the result is -1, while "lin" leaves
// one row of methodTable().
int findMethod(const std::vector<SMethodRow>& table, const std::string& text) {
    const std::vector<int> rows = methodMatches(table, text);
    return rows.size() == 1 ? rows.front() : -1;
}

int findMethod(const std::string& text) {
    return findMethod(methodTable(), text);
}
