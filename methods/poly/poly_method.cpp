#include "methods/poly/poly_method.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "image/log.h"
#include "methods/poly/interpolators.h"
#include "schedule/lines.h"

namespace {

void dot() {
    pelzo::out() << "." << std::flush;
}

// The position of point j of `points`, as value() is handed it.
double position(int j, int points) {
    return double(real(j) / real(points));
}

// Where row j of a plane starts (its stride is the plane's height); none in
// a plane without columns.
double* rowStart(SLayer& L, int j) {
    return L.width > 0 ? &L[0][j] : nullptr;
}
const double* rowStart(const SLayer& L, int j) {
    return L.width > 0 ? &L[0][j] : nullptr;
}

template <class Interpolator>
void zoomStraight(SLayer& D, const SLayer& S) {
    SLayer T(S.width, D.height);
    for (int i = 0; i < S.width; ++i) {
        const Interpolator p(S, i, true, 0, -1);
        for (int j = 0; j < D.height; ++j)
            T[i][j] = p.value(position(j, D.height));
        dot();
    }
    for (int j = 0; j < D.height; ++j) {
        const Interpolator q(T, j, false, 0, -1);
        for (int k = 0; k < D.width; ++k)
            D[k][j] = q.value(position(k, D.width));
        dot();
    }
}

using SScratch = std::vector<std::vector<real>>;  // one per worker

constexpr int kBatch = CLineZoom::kBatch;

// Vertical pass: every source column to the destination height. A plane's
// columns lie one after the other, `height` values apart.
void columnsPass(const CLineZoom& zoom, const SLayer& S, SLayer& T, SScratch& scratch) {
    pelzo::SLineLoop loop;
    loop.count = S.width;
    loop.grain = kBatch;
    pelzo::forEachLine(loop, [&](const pelzo::SLines& lines) {
        real* s = scratch[std::size_t(lines.worker)].data();
        zoom.zoomLines(lines.end - lines.begin, S[lines.begin], 1, S.height, T[lines.begin], 1, T.height, s);
        for (int i = lines.begin; i < lines.end; ++i)
            lines.out << '.' << std::flush;
    });
}

// Horizontal pass: every row of that to the destination width; rows
// neighbour each other in memory, so a batch of them also shares the cache
// lines it writes.
void rowsPass(const CLineZoom& zoom, const SLayer& T, SLayer& D, SScratch& scratch) {
    pelzo::SLineLoop loop;
    loop.count = D.height;
    loop.grain = kBatch;
    pelzo::forEachLine(loop, [&](const pelzo::SLines& lines) {
        real* s = scratch[std::size_t(lines.worker)].data();
        zoom.zoomLines(lines.end - lines.begin, rowStart(T, lines.begin), T.height, 1, rowStart(D, lines.begin),
                       D.height, 1, s);
        for (int j = lines.begin; j < lines.end; ++j)
            lines.out << '.' << std::flush;
    });
}

}  // namespace

CPolyFamilyMethod::CPolyFamilyMethod(EPolyKind k, const char* line, bool s) : kind(k), processLine(line), straight(s) {}

void CPolyFamilyMethod::processLayer(SLayer& D, const SLayer& S, const CLineZoom& vertical,
                                     const CLineZoom& horizontal) const {
    pelzo::expectLines((long long)S.width + D.height);
    SLayer T(S.width, D.height);
    SScratch scratch(std::size_t(pelzo::lineWorkers()),
                     std::vector<real>(std::max(vertical.scratchSize(), horizontal.scratchSize())));
    columnsPass(vertical, S, T, scratch);
    rowsPass(horizontal, T, D, scratch);
}

void CPolyFamilyMethod::processLayerStraight(SLayer& D, const SLayer& S) const {
    switch (kind) {
    case EPolyKind::kPolynomial:
        return zoomStraight<CPolyInt>(D, S);
    case EPolyKind::kAdvancedPolynomial:
        return zoomStraight<CAdvPolyInt>(D, S);
    case EPolyKind::kLagrange:
        return zoomStraight<CLagrangeInt>(D, S);
    }
}

bool CPolyFamilyMethod::process(SImage& destination, const SImage& source) {
    static const char* const kLayers[] = {"Processing Red Layer", "Processing Green Layer", "Processing Blue Layer"};
    pelzo::out() << processLine << std::endl;
    // The tables depend only on the line lengths: built once for all three
    // planes, and once for both passes when they are alike. Their loops run
    // in the first plane, so that its share of the progress covers them;
    // lengths too long fail before any text, as before any work.
    std::unique_ptr<CLineZoom> vertical, horizontal;
    const bool twoTables = source.width != source.height || destination.width != destination.height;
    if (!straight) {
        CLineZoom::check(kind, source.height, destination.height);
        if (twoTables)
            CLineZoom::check(kind, source.width, destination.width);
    }
    pelzo::forEachPlane(kRed, kBlue, [&](int p) {
        pelzo::out() << kLayers[p] << std::flush;
        if (!straight && !vertical) {
            long long lines = CLineZoom::setupLines(kind, source.height, destination.height);
            if (twoTables)
                lines += CLineZoom::setupLines(kind, source.width, destination.width);
            pelzo::expectLines(lines + source.planes[p].width + destination.planes[p].height);
            vertical = std::make_unique<CLineZoom>(kind, source.height, destination.height);
            if (twoTables)
                horizontal = std::make_unique<CLineZoom>(kind, source.width, destination.width);
        }
        if (straight)
            processLayerStraight(destination.planes[p], source.planes[p]);
        else
            processLayer(destination.planes[p], source.planes[p], *vertical, horizontal ? *horizontal : *vertical);
        pelzo::out() << "Done." << std::endl;
    });
    return true;
}
