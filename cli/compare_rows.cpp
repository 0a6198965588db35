// The rows of `pelzo compare`: the protocol that decides what the methods
// zoom, and each chosen method run on it.

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

#include "cli/compare_parts.h"
#include "cli/interrupt.h"
#include "cli/progress.h"
#include "methods/neural/seed.h"
#include "picture/picture.h"
#include "run/run.h"
#include "schedule/lines.h"

namespace compare {

namespace {

// What the source holds in each plane a method may export: an all-zero plane
// is honest for a black picture, a grey one's saturation, a red one's hue.
struct SSourceContent {
    // The flags start false and sourceContent can only turn them true, so a picture without pixels
    // has no content and no plane of its result is reported as empty.
    bool rgb[3] = {false, false, false};
    bool hue = false, saturation = false, value = false;
};

// One pass over the pixels, or-ing what each pixel shows into the flags. A single pixel is enough
// to set a flag, so a nearly black picture still counts as having content.
SSourceContent sourceContent(const quality::SRgbPicture& p) {
    SSourceContent s;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const std::uint8_t* c = p.at(x, y);
            for (int i = 0; i < 3; ++i)
                s.rgb[i] = s.rgb[i] || c[i] != 0;
            // The largest and smallest channel give the HSV planes without computing them: value
            // is hi, and saturation is zero exactly when hi equals lo.
            const int hi = std::max({c[0], c[1], c[2]}), lo = std::min({c[0], c[1], c[2]});
            s.value = s.value || hi != 0;
            s.saturation = s.saturation || hi != lo;
            // Hue is an angle that starts at red, so it is zero not only for greys but also where
            // red leads and green equals blue. (200,50,50) leaves the flag alone; (200,60,50) sets
            // it.
            s.hue = s.hue || (hi != lo && !(hi == c[0] && c[1] == c[2]));
        }
    return s;
}

// Names the planes a result left all zero although the source had something there. A plane that is
// empty in both is left out.
std::vector<std::string> emptyPlanes(const pelzo::SRunResult& r, const SSourceContent& s) {
    std::vector<std::string> empty;
    // A result without pixels has nothing to judge, so no plane is named.
    if (r.size.width == 0 || r.size.height == 0)
        return empty;
    // Both tables are indexed with the same plane numbers as r.allZero, so their order has to
    // follow those numbers.
    const char* names[kPlaneCount] = {"red", "green", "blue", "hue", "saturation", "value"};
    const bool content[kPlaneCount] = {s.rgb[0], s.rgb[1], s.rgb[2], s.hue, s.saturation, s.value};
    // A result is judged on three planes only: from kRed on when it is RGB, else from kHue on.
    // This relies on the three planes of a group having consecutive numbers.
    for (int i = r.rgb ? kRed : kHue, end = i + 3; i < end; ++i)
        if (content[i] && r.allZero[i])
            empty.push_back(names[i]);
    return empty;
}

// Each method's step on the bar.
class CRowWatcher : public pelzo::IRunWatcher {
public:
    // The bar is held by reference and must outlive the watcher; the label is copied.
    CRowWatcher(CProgress& bar, const std::string& row) : progress(bar), label(row) {}
    void step(const std::string& name, const pelzo::CRunControl* control) override {
        progress.show(label, name, control);
    }

private:
    CProgress& progress;
    std::string label;
};

// Runs one method and turns its result into a row. A failed run still gives a row, with an error
// text instead of a picture; a cancelled one is told apart through `cancelled`, and runRows drops
// it.
SRow runMethod(const SMethodRow& method, int index, BITMAP* source, const SSourceContent& content, const SOptions& o,
               CProgress& progress, CInterrupts& interrupts, const std::string& label, pelzo::CPlaneArena& arena,
               bool& cancelled) {
    SRow row;
    row.index = index;
    row.name = method.name;
    // The request below takes the addresses of the watcher, the control and the arena, so all of
    // them must stay alive until the run returns.
    CRowWatcher watcher(progress, label);
    pelzo::SRunRequest run;
    run.picture = source;
    run.row = &method;
    run.scale = o.scale;
    run.seed = o.seed;
    run.watcher = &watcher;
    run.arena = &arena;
    pelzo::CRunControl control;
    run.control = &control;
    pelzo::SRunResult result;
    {
        // Neither the bar nor a signal may reach the control once it is gone.
        struct SRelease {
            CProgress& progress;
            CInterrupts& interrupts;
            // A destructor does this so that it also happens when the run throws.
            ~SRelease() {
                interrupts.watch(nullptr);
                progress.clear();
            }
        } release{progress, interrupts};
        // Set only after `release` exists, so there is no moment when the control is watched but
        // nothing would detach it.
        interrupts.watch(&control);
        result = pelzo::run(run);
    }
    // Read after the release, when a signal can no longer change the control.
    cancelled = control.cancelled();
    // A run can leave a picture and still not be ok; what is filled in here is then taken back
    // below.
    if (result.picture) {
        row.width = result.size.width;
        row.height = result.size.height;
        row.emptyPlanes = emptyPlanes(result, content);
    }
    // The timings are in seconds: 0.25 becomes 250.
    row.milliseconds = result.timings.total * 1000;
    // A run that claims success without a picture counts as failed, which keeps toRgb from getting
    // a null bitmap.
    row.ok = result.ok && result.picture;
    if (row.ok) {
        row.picture = toRgb(result.picture.get());
    } else {
        row.width = row.height = 0;  // a failed run has no size, whatever it began to make
        // A failure may come without an object that explains it; the row then gets a general
        // reason.
        row.error = result.failure ? result.failure->reason() : pelzo::kNoResultReason;
        row.emptyPlanes.clear();
    }
    return row;
}

}  // namespace

// Copies the pixels, so the result doesn't depend on the bitmap afterwards. The bitmap must be 32
// bits deep, as its lines are read as 32-bit words.
quality::SRgbPicture toRgb(BITMAP* b) {
    quality::SRgbPicture p(b->w, b->h);
    for (int y = 0; y < b->h; ++y) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(b->line[y]);
        for (int x = 0; x < b->w; ++x) {
            std::uint8_t* c = p.at(x, y);
            // The shifts are Allegro's, set for the pixel layout in use. The cast keeps the lowest
            // eight bits: with a shift of 16, 0xFFAABBCC becomes 0xFFAA and then 0xAA.
            c[0] = std::uint8_t(line[x] >> _rgb_r_shift_32);
            c[1] = std::uint8_t(line[x] >> _rgb_g_shift_32);
            c[2] = std::uint8_t(line[x] >> _rgb_b_shift_32);
        }
    }
    return p;
}

// The reverse of toRgb, with the same shifts, so a picture that goes through both comes back
// unchanged.
BitmapPtr toBitmap(const quality::SRgbPicture& p) {
    BitmapPtr b(create_bitmap_ex(32, p.width, p.height));
    if (!b)
        throw std::bad_alloc();
    for (int y = 0; y < p.height; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(b->line[y]);
        for (int x = 0; x < p.width; ++x) {
            const std::uint8_t* c = p.at(x, y);
            // The channels are widened first: a byte would be promoted to int, and shifting 255
            // left by 24 doesn't fit there.
            line[x] = std::uint32_t(c[0]) << _rgb_r_shift_32 | std::uint32_t(c[1]) << _rgb_g_shift_32 |
                      std::uint32_t(c[2]) << _rgb_b_shift_32;
        }
    }
    return b;
}

// Picks one of three cases: a given reference wins, then a whole factor that allows shrinking and
// zooming back, else no comparison. The source is what the methods zoom; the reference is what
// their results are measured against.
SRunInfo chooseProtocol(const SOptions& o, double factor, const quality::SRgbPicture& input) {
    SRunInfo info;
    info.source = input;
    info.firstName = "Input";
    if (!o.reference.empty()) {
        info.protocol = kProtocolReference;
        info.protocolText = "results compared with the reference " + o.reference;
        // The loaded bitmap lives until the end of this statement, long enough for toRgb to copy
        // it.
        info.reference = toRgb(loadPicture(o.reference).get());
        info.firstName = "Reference";
    } else if (factor == std::floor(factor) && factor <= double(INT_MAX)) {
        // The condition above makes this cast exact: the factor has no fraction and fits an int.
        const int f = int(factor);
        if (input.width < f || input.height < f)
            throw pelzo::CError(pelzo::EError::kFailed, "the input is smaller than the scale; nothing to shrink");
        info.protocol = kProtocolAreaAverage;
        info.border = f;
        info.source = quality::areaShrink(input, f);
        // Zooming back gives a whole multiple of f, so the reference is cut to that. With f = 2
        // and a source 50 wide it is 100 wide, even if the input had 101 columns.
        info.reference = quality::topLeft(input, info.source.width * f, info.source.height * f);
        info.protocolText = "area average: INPUT shrunk by " + o.scale + ", zoomed back by " + o.scale +
                            " and compared with INPUT (" + std::to_string(info.reference.width) + "x" +
                            std::to_string(info.reference.height) + "); luma BT.601 16-235; border of " +
                            std::to_string(f) + " pixels left out";
        info.firstName = "Original";
    } else {
        info.protocolText = "none: no reference and the scale is not a whole number, so no figures";
    }
    return info;
}

// Runs the chosen methods in the order of o.chosen, whose entries must be valid indices into the
// table. After a signal the list holds just the rows finished before it, so it can be shorter than
// o.chosen.
std::vector<SRow> runRows(const std::vector<SMethodRow>& table, const SOptions& o, const SRunInfo& info,
                          CProgress& progress, CInterrupts& interrupts) {
    // Converted and examined once, then shared by all rows.
    const BitmapPtr sourceBitmap = toBitmap(info.source);
    const SSourceContent content = sourceContent(info.source);
    std::vector<SRow> rows;
    rows.reserve(o.chosen.size());
    // Every row zooms the same picture by the same scale: their planes fit each other's blocks.
    pelzo::CPlaneArena arena;
    for (std::size_t i = 0; i < o.chosen.size() && !interrupts.received(); ++i) {
        const int index = o.chosen[i];
        const std::string label = "[" + std::to_string(i + 1) + "/" + std::to_string(o.chosen.size()) + "]";
        bool cancelled = false;
        SRow row = runMethod(table[std::size_t(index)], index, sourceBitmap.get(), content, o, progress, interrupts,
                             label, arena, cancelled);
        // The signal is asked for again because it may arrive when the run has already ended and
        // its control no longer hears of it.
        if (cancelled || interrupts.received())
            break;
        rows.push_back(std::move(row));
    }
    progress.clear();
    return rows;
}

}  // namespace compare
