#include "methods/neural/neural_driver.h"

#include "schedule/lines.h"

ccurve_3dneural::ccurve_3dneural(std::uint64_t s) : seed(s) {}

ccurve_3dneural::~ccurve_3dneural() = default;

void ccurve_3dneural::set_source(const SLayer& s) {
    source = std::make_unique<SLayer>(s);
}

void ccurve_3dneural::clear_source() {
    source.reset();
}

void ccurve_3dneural::pass(const SLayer& from, SLayer& to, bool alongRow) {
    // A curve keeps its line's samples from fit to fit; the workers, not the
    // lines, own one, so nothing is allocated per line beyond the networks.
    const std::size_t workers = std::size_t(pelzo::lineWorkers());
    if (curves.size() < workers)
        curves.resize(workers);
    for (std::unique_ptr<ccurve_neural_2d>& c : curves) {
        if (!c)
            c = std::make_unique<ccurve_neural_2d>();
        c->setSeed(seed);
        c->setPlane(plane);
    }
    pelzo::SLineLoop loop;
    loop.count = alongRow ? from.height : from.width;
    pelzo::forEachLine(loop, [&](const pelzo::SLines& lines) {
        ccurve_neural_2d& curve = *curves[std::size_t(lines.worker)];
        // The stream is the loop's: the curve lets go of it however the lines end.
        struct SProgressTo {
            ccurve_neural_2d& held;
            ~SProgressTo() { held.setProgress(nullptr); }
        } release{curve};
        curve.setProgress(progress ? &lines.out : nullptr);
        for (int index = lines.begin; index < lines.end; ++index) {
            curve.refit(from, index, alongRow);
            curve.render(to, index, alongRow);
        }
    });
}

void ccurve_3dneural::render(SLayer& destination) {
    if (!source)
        return;
    pelzo::expectLines((long long)source->height + destination.width);
    SLayer work(destination.width, source->height);
    pass(*source, work, true);
    pass(work, destination, false);
}
