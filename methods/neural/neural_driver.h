#pragma once
// The neural method's layer driver: the two passes of ccurve_3drgb (each
// source row into a work layer of the destination's width, then each work
// column into the destination), with the lines of a pass spread over the
// line runner in groups, and the lines of a group trained side by side in
// vector lanes (CNetLanes), a lane taking the next line of its group when
// its line is done, or, when there is none, a later attempt of a line still
// training (kept only if the attempts before it fail). Every line trains its own network from a generator of
// its own, and every lane goes through the one-network rule's operations,
// so the bytes and the text are those of one ccurve_neural_2d going through
// the lines in order.

#include <cstdint>
#include <memory>
#include <vector>

#include "image/layer.h"
#include "methods/curve/curve.h"
#include "methods/neural/neural_curve.h"
#include "schedule/lines.h"

class ccurve_3dneural : public ccurve_3d {
public:
    explicit ccurve_3dneural(std::uint64_t seed);
    ~ccurve_3dneural() override;

    void set_source(const SLayer& source) override;
    void clear_source() override;
    // Without a loaded source, returns leaving destination as is.
    void render(SLayer& destination) override;
    // Zooms planes first..last of source into destination's, with the text
    // and the bytes of rendering them one after the other. Where the work
    // layers are small, the planes' passes run as one loop, so that the
    // cores go on with another plane instead of waiting for a pass's slowest
    // line; larger pictures, whose passes have lines enough, go plane by plane.
    void renderPlanes(const SImage& source, SImage& destination, int first, int last);

    // The plane the next render's lines belong to (their generators' seeds).
    void setPlane(int p) { plane = p; }
    // Where the lines' generators start from now on.
    void setSeed(std::uint64_t s) { seed = s; }
    // Attempts per line at most (kMaxAttempts unless changed), for measuring
    // what more attempts buy.
    void setMaxAttempts(int n) { maxAttempts = n; }
    // Whether the lines write their progress lines (epochs, errors) to the
    // console text of the run. On by default.
    void setProgress(bool on) { progress = on; }

private:
    struct SPlaneJob {
        const SLayer* from;
        SLayer* to;
        int plane;
    };
    // Both passes of every job: rows of `from` into a work layer, then its
    // columns into `to`, each job's columns once its rows are done.
    void zoom(const std::vector<SPlaneJob>& jobs);
    // One pass of a plane: every line `index` of `from` fitted and rendered
    // into the same line of `to`, in groups of `grain` lines.
    pelzo::SLoopPart pass(const SLayer& from, SLayer& to, bool alongRow, int plane, int after, int grain);
    struct SWorker;
    // Lines begin..end of a pass, trained side by side in the lanes.
    void fitLines(SWorker& worker, const SLayer& from, SLayer& to, bool alongRow, int plane, int begin, int end,
                  std::ostream& out);

    std::unique_ptr<SLayer> source;                 // null until the first set_source
    std::vector<std::unique_ptr<SWorker>> workers;  // one per worker thread
    std::uint64_t seed;
    int plane = 0;
    bool progress = true;
    int maxAttempts = kMaxAttempts;
};
