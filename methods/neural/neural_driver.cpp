#include "methods/neural/neural_driver.h"

#include "methods/method.h"

ccurve_3dneural::ccurve_3dneural(std::uint64_t s) : seed(s) {}

ccurve_3dneural::~ccurve_3dneural() = default;

void ccurve_3dneural::set_source(const SLayer& s) {
    source = std::make_unique<SLayer>(s);
}

void ccurve_3dneural::clear_source() {
    source.reset();
}

pelzo::SLoopPart ccurve_3dneural::pass(const SLayer& from, SLayer& to, bool alongRow, int p, int after) {
    pelzo::SLoopPart part;
    part.loop.count = alongRow ? from.height : from.width;
    part.after = after;
    part.body = [this, &from, &to, alongRow, p](const pelzo::SLines& lines) {
        ccurve_neural_2d& curve = *curves[std::size_t(lines.worker)];
        // The stream is the loop's: the curve lets go of it however the lines end.
        struct SProgressTo {
            ccurve_neural_2d& held;
            ~SProgressTo() { held.setProgress(nullptr); }
        } release{curve};
        curve.setProgress(progress ? &lines.out : nullptr);
        curve.setPlane(p);
        for (int index = lines.begin; index < lines.end; ++index) {
            curve.refit(from, index, alongRow);
            curve.render(to, index, alongRow);
        }
    };
    return part;
}

void ccurve_3dneural::zoom(const std::vector<SPlaneJob>& jobs) {
    // A curve keeps its line's samples from fit to fit; the workers, not the
    // lines, own one, so nothing is allocated per line beyond the networks.
    const std::size_t workers = std::size_t(pelzo::lineWorkers());
    if (curves.size() < workers)
        curves.resize(workers);
    for (std::unique_ptr<ccurve_neural_2d>& c : curves) {
        if (!c)
            c = std::make_unique<ccurve_neural_2d>();
        c->setSeed(seed);
    }
    long long lines = 0;
    std::vector<SLayer> work;
    work.reserve(jobs.size());
    std::vector<pelzo::SLoopPart> parts;
    for (const SPlaneJob& job : jobs) {
        lines += (long long)job.from->height + job.to->width;
        work.emplace_back(job.to->width, job.from->height);
        parts.push_back(pass(*job.from, work.back(), true, job.plane, -1));
        parts.push_back(pass(work.back(), *job.to, false, job.plane, int(parts.size()) - 1));
    }
    pelzo::expectLines(lines);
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
