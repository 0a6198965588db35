#pragma once
// mData: the picture as the edge and peak library sees it, three planes of
// height rows of width doubles, indexed [row][column]. Sizes are 16-bit:
// pictures up to 65535 × 65535.

#include <cstdint>
#include <functional>
#include <vector>

#include "image/layer.h"
#include "methods/peak/btm.h"
#include "methods/peak/object.h"

class mData : public peak_object {
public:
    static constexpr const char* kPrefix = "Error in DoraZeduza/mData: ";

    std::uint8_t tag = 0;  // copied by the copy constructor only; nothing reads it
    bool failed = false;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    btm planes[6] = {};  // 0 red, 1 green, 2 blue; 3 to 5 stay null

    // Planes 0 to 2 allocated, contents unset.
    mData(std::uint16_t width, std::uint16_t height);
    // Planes 0 to 2 from the image's red, green and blue planes. A side
    // above 65535 gets no planes (and an error), never a wrapped size.
    explicit mData(const SImage& image);
    // Copies tag, size and each existing plane; a null source gets no planes.
    explicit mData(const mData* source);
    ~mData();
    mData(const mData&) = delete;
    mData& operator=(const mData&) = delete;

    // True when planes 0 to 2 are all there.
    bool complete() const { return planes[0] && planes[1] && planes[2]; }
    // Writes planes 0 to 2 into the image's planes 0 to 2; reports and writes
    // nothing when a plane is missing or the sizes differ. Its loop goes
    // through width lines.
    void exportImg(SImage& destination);

    void error(const char* message);
    void error() { error("Unknown Error"); }
};

// The lines the picture constructor's loops go through for `image`, to be
// expected before it runs.
long long copyLines(const SImage& image);

// 0..groups-1 in bit-reversed order: groups handed out one after the other
// lie far apart, so that the threads' first writes into fresh memory fault
// in different huge pages at once instead of queueing for the same one.
std::vector<int> spreadOrder(int groups);

// body(first, last, worker) over 0..count-1 in groups of `grain` on the
// runner, the groups handed out in spreadOrder.
void forEachSpreadGroup(int count, int grain, const std::function<void(int first, int last, int worker)>& body);
