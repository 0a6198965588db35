#include "methods/registry.h"

#include <cctype>
#include <cstdlib>

#include "base/log.h"
#include "methods/curve/curve_methods.h"
#include "methods/curve/method_furje.h"
#include "methods/dda/dda.h"
#include "methods/neural/method_neural.h"
#include "methods/peak/method_diff.h"
#include "methods/peak/method_peak.h"
#include "methods/peak/method_se.h"
#include "methods/poly/method_adv_poly.h"
#include "methods/poly/method_lagrange.h"
#include "methods/poly/method_poly.h"

namespace {

template <class M>
std::unique_ptr<IMethod> create() {
    return std::make_unique<M>();
}

template <class M>
SMethodRow row(const char* maker, const char* alias) {
    return SMethodRow{maker, M::kName, &create<M>, alias};
}

template <class M, EPolyKind kind>
SMethodRow polyRow(const char* maker, const char* alias) {
    return SMethodRow{maker, M::kName, &create<M>, alias,
                      [](SSize s, SSize d) { return polyTableBytes(kind, s.width, s.height, d.width, d.height); }};
}

// The row of "Furje (KTR)" goes through the program's maker object, which
// logs its own line.
std::unique_ptr<IMethod> makeFurje() {
    return CFurje2dMaker::instance().makeMethod();
}

}  // namespace

const std::vector<SMethodRow>& methodTable() {
    static const std::vector<SMethodRow> table = {
        row<CDdaMethod>("CDdaMaker", "dda"),
        polyRow<CPolyMethod, EPolyKind::kPolynomial>("CPolyMaker", "poly"),
        polyRow<CAdvPolyMethod, EPolyKind::kAdvancedPolynomial>("CAdvPolyMaker", "advpoly"),
        polyRow<CLagrangeMethod, EPolyKind::kLagrange>("CLagrangeMaker", "lagrange"),
        row<CSEMethod>("CSEMaker", "edge"),
        row<CDiffMethod>("CDiffMaker", "diffs"),
        row<CPeakMethod>("CPeakMaker", "peaks"),
        row<CMethodLinear>("CLinearMaker", "linear"),
        SMethodRow{"CFurje2dMaker", CMethodFurje2d::kName, &makeFurje, "furje"},
        row<CMethodSin>("CSinMaker", "sin"),
        row<CMethodCub>("CCubMaker", "cub"),
        row<CMethodNeural>("CNeuralMaker", "neural"),
        row<CMethodXcub>("CXcubMaker", "xcub"),
    };
    return table;
}

std::size_t scratchBytes(const SMethodRow& r, SSize source, SSize destination) {
    return r.scratch ? r.scratch(source, destination) : 0;
}

std::unique_ptr<IMethod> makeMethod(const SMethodRow& r) {
    if (r.create != &makeFurje)
        pelzo::out() << r.maker << "::makeMethod" << std::endl;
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
    if (wanted.empty())
        return begun;
    for (std::size_t i = 0; i < table.size(); ++i)
        for (const std::string& n : names(table[i]))
            if (n.rfind(wanted, 0) == 0) {
                begun.push_back(int(i));
                break;
            }
    return begun;
}

int findMethod(const std::vector<SMethodRow>& table, const std::string& text) {
    const std::vector<int> rows = methodMatches(table, text);
    return rows.size() == 1 ? rows.front() : -1;
}

int findMethod(const std::string& text) {
    return findMethod(methodTable(), text);
}
