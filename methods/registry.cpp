#include "methods/registry.h"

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
#include "methods/poly/method_adv_poly.h"
#include "methods/poly/method_lagrange.h"
#include "methods/poly/method_poly.h"

namespace {

template <class M>
std::unique_ptr<IMethod> create() {
    return std::make_unique<M>();
}

template <class M>
SMethodRow row(const char* maker) {
    return SMethodRow{maker, M::kName, &create<M>};
}

template <class M, EPolyKind kind>
SMethodRow polyRow(const char* maker) {
    return SMethodRow{maker, M::kName, &create<M>,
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
        row<CDdaMethod>("CDdaMaker"),
        polyRow<CPolyMethod, EPolyKind::kPolynomial>("CPolyMaker"),
        polyRow<CAdvPolyMethod, EPolyKind::kAdvancedPolynomial>("CAdvPolyMaker"),
        polyRow<CLagrangeMethod, EPolyKind::kLagrange>("CLagrangeMaker"),
        row<CSEMethod>("CSEMaker"),
        row<CDiffMethod>("CDiffMaker"),
        row<CPeakMethod>("CPeakMaker"),
        row<CMethodLinear>("CLinearMaker"),
        SMethodRow{"CFurje2dMaker", CMethodFurje2d::kName, &makeFurje,
                   [](SSize s, SSize d) { return furjeScratchBytes(s.width, s.height, d.width, d.height); }},
        row<CMethodSin>("CSinMaker"),
        row<CMethodCub>("CCubMaker"),
        row<CMethodNeural>("CNeuralMaker"),
        row<CMethodXcub>("CXcubMaker"),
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

int findMethod(const std::vector<SMethodRow>& table, const std::string& text) {
    for (std::size_t i = 0; i < table.size(); ++i)
        if (text == table[i].name)
            return int(i);
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    const long index = std::strtol(text.c_str(), nullptr, 10);
    return index < long(table.size()) ? int(index) : -1;
}

int findMethod(const std::string& text) {
    return findMethod(methodTable(), text);
}
