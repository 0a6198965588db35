#include "methods/neural/neural_driver.h"

#include <algorithm>
#include <ostream>
#include <random>
#include <sstream>
#include <string>

#include "methods/method.h"
#include "methods/neural/network_lanes.h"
#include "methods/neural/seed.h"

ccurve_3dneural::ccurve_3dneural(std::uint64_t s) : seed(s) {}

ccurve_3dneural::~ccurve_3dneural() = default;

void ccurve_3dneural::set_source(const SLayer& s) {
    source = std::make_unique<SLayer>(s);
}

void ccurve_3dneural::clear_source() {
    source.reset();
}

namespace {

constexpr int kLanes = CNetLanes::kLanes;
// Lines per group at most: a group's text goes out when its last line is done.
constexpr int kMostLinesTogether = 64;

const SNetShape kShape{kNetInputs, kNetHiddenNeurons, kNetHiddenLayers, kNetOutputs};

// One line of a group: its generator, its attempts so far and the best of them.
struct SLineFit {
    int index = 0;
    std::mt19937_64 random;
    int attempts = 0, epoch = 0, epochs = 0;
    double bestError = 0.0;
    bool hasBest = false;
    std::vector<double> best;  // weights, as CNetLanes::weightsOf gives them
    std::ostringstream text;
};

// What a line may train at most, in samples trained: the progress's unit.
long long lineWork(int samples, bool alongRow, int attempts) {
    return (long long)samples * (alongRow ? kRowEpochs : kColumnEpochs) * attempts;
}

// Line `index` of `to` from a network's weights, as ccurve_2d::render does
// it with the curve's value(), eight sub-samples at a time.
void renderLine(const double* weights, SLayer& to, int index, bool alongRow) {
    const int n = lineLength(to, alongRow);
    for (int p = 0; p < n; ++p)
        lineSample(to, index, alongRow, p) = 0.0;
    const long long m = (long long)kSubSamples * n;
    double x[kLanes], y[kLanes];
    for (long long i0 = 0; i0 < m; i0 += kLanes) {
        const int count = int(std::min<long long>(kLanes, m - i0));
        for (int l = 0; l < kLanes; ++l)
            x[l] = l < count ? netInput(double(i0 + l) / double(m - 1)) : 0.0;
        evaluateLanes(kShape, weights, x, y);
        for (int l = 0; l < count; ++l) {
            double& entry = lineSample(to, index, alongRow, int((i0 + l) / kSubSamples));
            entry = entry + kSubSampleWeight * readBack(y[l]);
        }
    }
}

}  // namespace

struct ccurve_3dneural::SWorker {
    CNetLanes lanes{kShape};
    ccurve_neural_2d curve;  // for lines too long to train
    std::vector<double> inputs, targets, weights;
    std::vector<SLineFit> lines;
};

// The rule of ccurve_neural_2d::fit for every line, each in a lane: attempts
// of up to the pass's epoch cap until an epoch's error meets the bound, at
// most maxAttempts of them, the best kept when none does. A lane whose line
// is done renders it and takes the group's next line.
void ccurve_3dneural::fitLines(SWorker& w, const SLayer& from, SLayer& to, bool alongRow, int p, int begin, int end,
                               std::ostream& out) {
    const int n = lineLength(from, alongRow);
    const double bound = errorBound(n);
    if (!(kStartError > bound)) {
        // Nothing to train: the curve reads these lines linearly.
        w.curve.setProgress(nullptr);
        for (int index = begin; index < end; ++index) {
            w.curve.refit(from, index, alongRow);
            w.curve.render(to, index, alongRow);
            pelzo::workDone(n);
        }
        return;
    }
    const int cap = alongRow ? kRowEpochs : kColumnEpochs;
    const std::size_t weightCount = std::size_t(w.lanes.weightCount());
    w.inputs.resize(std::size_t(n));
    for (int j = 0; j < n; ++j)
        w.inputs[std::size_t(j)] = netInput(double(j) / double(n));
    w.targets.assign(std::size_t(n) * kLanes, 0.0);
    w.weights.resize(weightCount);
    const int count = end - begin;
    if (int(w.lines.size()) < count)
        w.lines.resize(std::size_t(count));
    int lineOf[kLanes];
    int next = 0, busy = 0;
    auto startAttempt = [&](int lane) {
        SLineFit& line = w.lines[std::size_t(lineOf[lane])];
        w.lanes.start(lane, line.random);
        ++line.attempts;
        line.epoch = 0;
    };
    auto take = [&](int lane) {
        lineOf[lane] = next < count ? next++ : -1;
        if (lineOf[lane] < 0)
            return;
        ++busy;
        SLineFit& line = w.lines[std::size_t(lineOf[lane])];
        line.index = begin + lineOf[lane];
        line.random.seed(lineSeed(seed, p, alongRow, line.index));
        line.attempts = line.epochs = 0;
        line.hasBest = false;
        line.text.str(std::string());
        line.text.clear();
        line.text.copyfmt(out);
        for (int j = 0; j < n; ++j)
            w.targets[std::size_t(j) * kLanes + std::size_t(lane)] =
                netTarget(lineSample(from, line.index, alongRow, j));
        startAttempt(lane);
    };
    auto finish = [&](int lane, const double* weights) {
        SLineFit& line = w.lines[std::size_t(lineOf[lane])];
        renderLine(weights, to, line.index, alongRow);
        pelzo::workSpared(lineWork(n, alongRow, maxAttempts) - (long long)line.epochs * n);
        --busy;
        take(lane);
    };
    for (int lane = 0; lane < kLanes; ++lane)
        take(lane);
    double errors[kLanes];
    while (busy > 0) {
        // An epoch is the finest step a cancel can stop: lines train for seconds.
        pelzo::throwIfCancelled();
        w.lanes.epoch(w.inputs.data(), w.targets.data(), n, errors);
        pelzo::workDone((long long)busy * n);
        for (int lane = 0; lane < kLanes; ++lane) {
            if (lineOf[lane] < 0)
                continue;
            SLineFit& line = w.lines[std::size_t(lineOf[lane])];
            const double error = errors[lane];
            if (progress && line.epoch % kProgressEvery == 0)
                line.text << line.epoch << ' ' << error << std::endl;
            ++line.epochs;
            if (error > bound && ++line.epoch < cap)
                continue;
            if (progress)
                line.text << error << std::endl;
            if (!(error > bound)) {
                w.lanes.weightsOf(lane, w.weights.data());
                finish(lane, w.weights.data());
                continue;
            }
            if (!line.hasBest || error < line.bestError) {
                line.best.resize(weightCount);
                w.lanes.weightsOf(lane, line.best.data());
                line.bestError = error;
                line.hasBest = true;
            }
            if (line.attempts >= maxAttempts)
                finish(lane, line.best.data());
            else
                startAttempt(lane);
        }
    }
    for (int k = 0; k < count; ++k)
        out << w.lines[std::size_t(k)].text.str();
}

pelzo::SLoopPart ccurve_3dneural::pass(const SLayer& from, SLayer& to, bool alongRow, int p, int after, int grain) {
    pelzo::SLoopPart part;
    part.loop.count = alongRow ? from.height : from.width;
    part.loop.grain = grain;
    part.after = after;
    part.body = [this, &from, &to, alongRow, p](const pelzo::SLines& lines) {
        fitLines(*workers[std::size_t(lines.worker)], from, to, alongRow, p, lines.begin, lines.end, lines.out);
    };
    return part;
}

void ccurve_3dneural::zoom(const std::vector<SPlaneJob>& jobs) {
    // The workers, not the lines, own the lanes and the scratch, so that
    // nothing is allocated per line.
    const int threads = pelzo::lineWorkers();
    if (workers.size() < std::size_t(threads))
        workers.resize(std::size_t(threads));
    for (std::unique_ptr<SWorker>& w : workers)
        if (!w)
            w = std::make_unique<SWorker>();
    long long rows = 0, columns = 0, work = 0;
    for (const SPlaneJob& job : jobs) {
        rows += job.from->height;
        columns += job.to->width;
        work += job.from->height * lineWork(job.from->width, true, maxAttempts) +
                job.to->width * lineWork(job.from->height, false, maxAttempts);
    }
    // Groups of at least a lane's worth of lines; fewer lines per group
    // where that gives every thread two groups, for the balance.
    auto grainFor = [&](long long lines) {
        const long long share = (lines + 2LL * threads - 1) / (2LL * threads);
        return int(std::min<long long>(kMostLinesTogether, std::max<long long>(kLanes, share)));
    };
    std::vector<SLayer> layers;
    layers.reserve(jobs.size());
    std::vector<pelzo::SLoopPart> parts;
    for (const SPlaneJob& job : jobs) {
        layers.emplace_back(job.to->width, job.from->height);
        parts.push_back(pass(*job.from, layers.back(), true, job.plane, -1, grainFor(rows)));
        parts.push_back(pass(layers.back(), *job.to, false, job.plane, int(parts.size()) - 1, grainFor(columns)));
    }
    pelzo::expectWork(work);
    pelzo::forEachLine(parts);
}

void ccurve_3dneural::render(SLayer& destination) {
    if (source)
        zoom({SPlaneJob{source.get(), &destination, plane}});
}

void ccurve_3dneural::renderPlanes(const SImage& from, SImage& to, int first, int last) {
    if (std::size_t(to.width) * std::size_t(from.height) * sizeof(double) > kPlanesTogetherBytes) {
        pelzo::forEachPlane(first, last, [&](int k) { zoom({SPlaneJob{&from.planes[k], &to.planes[k], k}}); });
        return;
    }
    std::vector<SPlaneJob> jobs;
    for (int k = first; k <= last; ++k)
        jobs.push_back(SPlaneJob{&from.planes[k], &to.planes[k], k});
    zoom(jobs);
}
