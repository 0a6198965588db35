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

// How an attempt of a line ended, kept until the attempts before it are judged.
struct SAttemptEnd {
    bool ended = false, met = false;
    double error = 0.0;
    std::vector<double> weights;  // as CNetLanes::weightsOf gives them
    std::string text;
};

// One line of a group: its generator, its attempts so far and the best of
// them. Attempts may train at once in several lanes, a later one started
// before an earlier one ended (its weights are the generator's next draws
// either way); they are judged in their order, as one after the other.
struct SLineFit {
    int index = 0;
    std::mt19937_64 random;
    int started = 0, judged = 0, lanes = 0;  // attempts drawn, attempts judged, lanes training it
    int useful = 0;                          // attempts that may yet be kept: up to the first that met
    long long epochs = 0;                    // trained in all its lanes
    bool done = false;
    double bestError = 0.0;
    bool hasBest = false;
    std::vector<double> best;
    std::vector<SAttemptEnd> ends;  // by attempt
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
    std::vector<double> inputs, targets;
    std::vector<double> spare;  // weights' room for the next attempt that ends
    std::vector<SLineFit> lines;
    std::ostringstream laneText[kLanes];  // of the attempt each lane trains
};

// The rule of ccurve_neural_2d::fit for every line, each in a lane: attempts
// of up to the pass's epoch cap until an epoch's error meets the bound, at
// most maxAttempts of them, the best kept when none does. A lane whose line
// is done renders it and takes the group's next line; once there is none, a
// free lane trains a later attempt of a line still training, which is kept
// if the attempts before it fail, so that the group's last lines do not
// train one attempt after the other in lanes left empty.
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
            pelzo::workSpared(lineWork(n, alongRow, maxAttempts) - n);
        }
        return;
    }
    const int cap = alongRow ? kRowEpochs : kColumnEpochs;
    const std::size_t weightCount = std::size_t(w.lanes.weightCount());
    w.inputs.resize(std::size_t(n));
    for (int j = 0; j < n; ++j)
        w.inputs[std::size_t(j)] = netInput(double(j) / double(n));
    w.targets.assign(std::size_t(n) * kLanes, 0.0);
    const int count = end - begin;
    if (int(w.lines.size()) < count)
        w.lines.resize(std::size_t(count));
    int lineOf[kLanes], attemptOf[kLanes], epochOf[kLanes];
    int next = 0;
    auto release = [&](int lane) {
        --w.lines[std::size_t(lineOf[lane])].lanes;
        lineOf[lane] = -1;
    };
    auto startAttempt = [&](int lane, int k) {
        SLineFit& line = w.lines[std::size_t(k)];
        lineOf[lane] = k;
        for (int j = 0; j < n; ++j)
            w.targets[std::size_t(j) * kLanes + std::size_t(lane)] =
                netTarget(lineSample(from, line.index, alongRow, j));
        w.lanes.start(lane, line.random);
        attemptOf[lane] = line.started++;
        epochOf[lane] = 0;
        ++line.lanes;
        w.laneText[lane].str(std::string());
        w.laneText[lane].clear();
    };
    auto take = [&](int lane) {
        if (next < count) {
            SLineFit& line = w.lines[std::size_t(next)];
            line.index = begin + next;
            line.random.seed(lineSeed(seed, p, alongRow, line.index));
            line.started = line.judged = line.lanes = 0;
            line.useful = maxAttempts;
            line.epochs = 0;
            line.done = line.hasBest = false;
            line.ends.resize(std::size_t(maxAttempts));
            for (SAttemptEnd& e : line.ends)
                e.ended = false;
            line.text.str(std::string());
            line.text.clear();
            line.text.copyfmt(out);
            startAttempt(lane, next++);
            return;
        }
        // A later attempt of the line in the fewest lanes, the first of equals.
        int pick = -1;
        for (int k = 0; k < count; ++k) {
            const SLineFit& line = w.lines[std::size_t(k)];
            if (!line.done && line.started < line.useful && (pick < 0 || line.lanes < w.lines[std::size_t(pick)].lanes))
                pick = k;
        }
        if (pick >= 0)
            startAttempt(lane, pick);
    };
    auto finish = [&](SLineFit& line, const double* weights) {
        renderLine(weights, to, line.index, alongRow);
        line.done = true;
        for (int lane = 0; lane < kLanes; ++lane)
            if (lineOf[lane] >= 0 && &w.lines[std::size_t(lineOf[lane])] == &line)
                release(lane);
        pelzo::workSpared(lineWork(n, alongRow, maxAttempts) - line.epochs * n);
    };
    // The attempts that have ended, in their order, up to the first that is
    // still training.
    auto judge = [&](SLineFit& line) {
        while (!line.done && line.judged < maxAttempts && line.ends[std::size_t(line.judged)].ended) {
            SAttemptEnd& e = line.ends[std::size_t(line.judged++)];
            line.text << e.text;
            if (e.met) {
                finish(line, e.weights.data());
            } else {
                if (!line.hasBest || e.error < line.bestError) {
                    line.best.swap(e.weights);
                    line.bestError = e.error;
                    line.hasBest = true;
                }
                if (line.judged == maxAttempts)
                    finish(line, line.best.data());
            }
            // Weights wait only for the attempts before them: the room goes
            // back, so that few are held at a time.
            if (w.spare.size() < weightCount)
                w.spare.swap(e.weights);
            std::vector<double>().swap(e.weights);
        }
    };
    for (int lane = 0; lane < kLanes; ++lane) {
        lineOf[lane] = -1;
        take(lane);
    }
    double errors[kLanes];
    for (;;) {
        int busy = 0;
        for (int lane = 0; lane < kLanes; ++lane)
            if (lineOf[lane] >= 0) {
                ++busy;
                ++w.lines[std::size_t(lineOf[lane])].epochs;
            }
        if (busy == 0)
            break;
        // An epoch is the finest step a cancel can stop: lines train for seconds.
        pelzo::throwIfCancelled();
        w.lanes.epoch(w.inputs.data(), w.targets.data(), n, errors);
        pelzo::workDone((long long)busy * n);
        for (int lane = 0; lane < kLanes; ++lane) {
            if (lineOf[lane] < 0)
                continue;
            SLineFit& line = w.lines[std::size_t(lineOf[lane])];
            std::ostringstream& text = w.laneText[lane];
            const double error = errors[lane];
            if (progress && epochOf[lane] % kProgressEvery == 0)
                text << epochOf[lane] << ' ' << error << std::endl;
            if (error > bound && ++epochOf[lane] < cap)
                continue;
            if (progress)
                text << error << std::endl;
            const int a = attemptOf[lane];
            SAttemptEnd& e = line.ends[std::size_t(a)];
            e.ended = true;
            e.met = !(error > bound);
            e.error = error;
            w.spare.resize(weightCount);
            w.lanes.weightsOf(lane, w.spare.data());
            e.weights.swap(w.spare);
            e.text = text.str();
            release(lane);
            if (e.met) {  // the attempts after this one cannot be kept
                line.useful = std::min(line.useful, a + 1);
                for (int other = 0; other < kLanes; ++other)
                    if (lineOf[other] >= 0 && &w.lines[std::size_t(lineOf[other])] == &line && attemptOf[other] > a)
                        release(other);
            }
            judge(line);
        }
        for (int lane = 0; lane < kLanes; ++lane)
            if (lineOf[lane] < 0)
                take(lane);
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
    // where that gives every thread four groups, for the balance (a group's
    // last lines no longer leave lanes empty, so small groups cost little).
    auto grainFor = [&](long long lines) {
        const long long share = (lines + 4LL * threads - 1) / (4LL * threads);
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
    // The left side is the size in bytes of one plane's work layer; running planes together would
    // hold one such layer per plane at the same time.
    if (std::size_t(to.width) * std::size_t(from.height) * sizeof(double) > kPlanesTogetherBytes) {
        pelzo::forEachPlane(first, last, [&](int k) { zoom({SPlaneJob{&from.planes[k], &to.planes[k], k}}); });
        return;
    }
    std::vector<SPlaneJob> jobs;
    for (int k = first; k <= last; ++k)
        jobs.push_back(SPlaneJob{&from.planes[k], &to.planes[k], k});
    zoom(jobs);
}
