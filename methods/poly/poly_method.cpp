#include "methods/poly/poly_method.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "base/log.h"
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

const char* const kLayers[] = {"Processing Red Layer", "Processing Green Layer", "Processing Blue Layer"};

// The two passes of one plane as loop parts, the rows waiting for the
// columns. header and done: text before the plane's first dot and after
// its last, or none. The vertical pass takes every source column to the
// destination height (a plane's columns lie `height` values apart), the
// horizontal one every row of that to the destination width (rows
// neighbour each other, so a batch also shares the cache lines it writes).
void addPlaneParts(std::vector<pelzo::SLoopPart>& parts, const CLineZoom& vertical, const CLineZoom& horizontal,
                   const SLayer& S, SLayer& T, SLayer& D, SScratch& scratch, const char* header, bool done) {
    pelzo::SLoopPart columns;
    columns.loop.count = S.width;
    columns.loop.grain = kBatch;
    columns.body = [&vertical, &S, &T, &scratch, header](const pelzo::SLines& lines) {
        if (header && lines.begin == 0)
            lines.out << header << std::flush;
        real* s = scratch[std::size_t(lines.worker)].data();
        vertical.zoomLines(lines.end - lines.begin, S[lines.begin], 1, S.height, T[lines.begin], 1, T.height, s);
        for (int i = lines.begin; i < lines.end; ++i)
            lines.out << '.' << std::flush;
    };
    parts.push_back(std::move(columns));
    pelzo::SLoopPart rows;
    rows.loop.count = D.height;
    rows.loop.grain = kBatch;
    rows.after = int(parts.size()) - 1;
    rows.body = [&horizontal, &T, &D, &scratch, done](const pelzo::SLines& lines) {
        real* s = scratch[std::size_t(lines.worker)].data();
        horizontal.zoomLines(lines.end - lines.begin, rowStart(T, lines.begin), T.height, 1, rowStart(D, lines.begin),
                             D.height, 1, s);
        for (int j = lines.begin; j < lines.end; ++j)
            lines.out << '.' << std::flush;
        if (done && lines.end == D.height)
            lines.out << "Done." << std::endl;
    };
    parts.push_back(std::move(rows));
}

SScratch scratchFor(const CLineZoom& vertical, const CLineZoom& horizontal) {
    return SScratch(std::size_t(pelzo::lineWorkers()),
                    std::vector<real>(std::max(vertical.scratchSize(), horizontal.scratchSize())));
}

}  // namespace

CPolyFamilyMethod::CPolyFamilyMethod(EPolyKind k, const char* name, const char* line, bool s)
    : kind(k), className(name), processLine(line), straight(s) {
    pelzo::out() << className << std::endl;
}

CPolyFamilyMethod::~CPolyFamilyMethod() {
    pelzo::out() << "~" << className << std::endl;
}

void CPolyFamilyMethod::processLayer(SLayer& D, const SLayer& S, const CLineZoom& vertical,
                                     const CLineZoom& horizontal) const {
    pelzo::expectLines((long long)S.width + D.height);
    SLayer T(S.width, D.height);
    SScratch scratch = scratchFor(vertical, horizontal);
    std::vector<pelzo::SLoopPart> parts;
    addPlaneParts(parts, vertical, horizontal, S, T, D, scratch, nullptr, false);
    pelzo::forEachLine(parts);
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

std::size_t polyTableBytes(EPolyKind kind, int sourceWidth, int sourceHeight, int destinationWidth,
                           int destinationHeight) {
    // Both passes' tables live through the whole run.
    return CLineZoom::tableBytes(kind, sourceHeight, destinationHeight) +
           CLineZoom::tableBytes(kind, sourceWidth, destinationWidth);
}

bool CPolyFamilyMethod::process(SImage& destination, const SImage& source) {
    pelzo::out() << processLine << std::endl;
    // The tables depend only on the line lengths: built once for all three
    // planes, and once for both passes when they are alike. Their loops run
    // in the first plane, so that its share of the progress covers them;
    // lengths too long fail before any text, as before any work.
    std::unique_ptr<CLineZoom> vertical, horizontal;
    const bool twoTables = source.width != source.height || destination.width != destination.height;
    long long setup = 0;
    if (!straight) {
        CLineZoom::check(kind, source.height, destination.height);
        setup = CLineZoom::setupLines(kind, source.height, destination.height);
        if (twoTables) {
            CLineZoom::check(kind, source.width, destination.width);
            setup += CLineZoom::setupLines(kind, source.width, destination.width);
        }
    }
    auto makeTables = [&] {
        vertical = std::make_unique<CLineZoom>(kind, source.height, destination.height);
        if (twoTables)
            horizontal = std::make_unique<CLineZoom>(kind, source.width, destination.width);
    };
    const std::size_t workBytes = std::size_t(source.width) * std::size_t(destination.height) * sizeof(double);
    // Planes together, so that no core waits at the end of each pass for
    // its slowest batch.
    if (!straight && source.width > 0 && destination.height > 0 && workBytes <= kPlanesTogetherBytes) {
        pelzo::out() << kLayers[kRed] << std::flush;
        long long lines = setup;
        for (int p = kRed; p <= kBlue; ++p)
            lines += (long long)source.planes[p].width + destination.planes[p].height;
        pelzo::expectLines(lines);
        makeTables();
        const CLineZoom& across = horizontal ? *horizontal : *vertical;
        SScratch scratch = scratchFor(*vertical, across);
        std::vector<SLayer> work;
        work.reserve(3);
        std::vector<pelzo::SLoopPart> parts;
        for (int p = kRed; p <= kBlue; ++p) {
            work.emplace_back(source.width, destination.height);
            addPlaneParts(parts, *vertical, across, source.planes[p], work.back(), destination.planes[p], scratch,
                          p == kRed ? nullptr : kLayers[p], true);
        }
        pelzo::forEachLine(parts);
        return true;
    }
    pelzo::forEachPlane(kRed, kBlue, [&](int p) {
        pelzo::out() << kLayers[p] << std::flush;
        if (!straight && !vertical) {
            pelzo::expectLines(setup + source.planes[p].width + destination.planes[p].height);
            makeTables();
        }
        if (straight)
            processLayerStraight(destination.planes[p], source.planes[p]);
        else
            processLayer(destination.planes[p], source.planes[p], *vertical, horizontal ? *horizontal : *vertical);
        pelzo::out() << "Done." << std::endl;
    });
    return true;
}
