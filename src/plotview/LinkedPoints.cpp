// SPDX-License-Identifier: GPL-3.0-or-later
#include "LinkedPoints.h"

#include "PlotDocument.h"
#include "platform/Fingerprint.h"
#include "platform/Parallel.h"
#include "points/DataPoint.h"
#include "series/Controller.h"

namespace {

// Below this many points one thread gathers them all.
constexpr std::size_t kCentresPerPart = 16384;

} // namespace

// Divides a linked series into parts, lets the parts gather their centres side by side, then joins
// them into one list. A linked series gets an entry even when none of its points has a place. The
// fingerprint mixes one hash per part, so it depends on how the points were divided as well as on
// their values; two fingerprints can be compared when the division was the same.
std::vector<LinkedPoints> linkedPoints(const PlotDocument &document, std::uint64_t *fingerprint)
{
    std::vector<LinkedPoints> result;
    // The starting value, and the whole fingerprint when the document has no linked series.
    std::uint64_t h = 0x452821e638d01377ULL;
    for (const Controller *serie : document.fileArray()) {
        if (!serie->isLinked())
            continue;
        const auto &points = serie->dataArray();
        LinkedPoints linked{serie->color().toQColor(), {}};
        const std::size_t parts = Parallel::partCount(points.size(), kCentresPerPart);
        // One list and one hash per part: a part writes to its own elements alone, so no lock is
        // needed. The count must come from the same two numbers that forParts gets below, or a
        // part index could fall outside.
        std::vector<std::vector<QPointF>> centres(parts);
        std::vector<std::uint64_t> hashes(parts, 0);
        Parallel::forParts(points.size(), kCentresPerPart,
                           [&](std::size_t part, std::size_t first, std::size_t last) {
                               std::vector<QPointF> &mine = centres[part];
                               mine.reserve(last - first);
                               std::uint64_t partHash = 0;
                               for (std::size_t i = first; i < last; ++i) {
                                   // Points sorted by height lie all over the heap: ask for the
                                   // next ones early.
                                   if (i + 16 < last)
                                       __builtin_prefetch(points[i + 16]);
                                   const DataPoint *point = points[i];
                                   // A point without a place is skipped: its neighbours join each
                                   // other. Only a frame all zero can be one; the centre is
                                   // Xlocation() and Ylocation() of the frame.
                                   const Rect f = point->frame();
                                   if (f.x == 0.0f && f.y == 0.0f && f.width == 0.0f &&
                                       f.height == 0.0f && !point->hasPlace())
                                       continue;
                                   // A frame at x 10 with width 6 has its centre at x 13.
                                   const QPointF c(f.x + f.width / 2.0f, f.y + f.height / 2.0f);
                                   mine.push_back(c);
                                   if (fingerprint)
                                       partHash = Fingerprint::mix(
                                           Fingerprint::mix(partHash, Fingerprint::bitsOf(c.x())),
                                           Fingerprint::bitsOf(c.y()));
                               }
                               hashes[part] = partHash;
                           });
        std::size_t total = 0;
        for (const auto &part : centres)
            total += part.size();
        linked.centres.reserve(total);
        // Joined by part number, not in the order the parts finish.
        for (std::size_t part = 0; part < parts; ++part) {
            linked.centres.insert(linked.centres.end(), centres[part].begin(), centres[part].end());
            h = Fingerprint::mix(h, hashes[part]);
        }
        // The colour goes in too, so that recolouring a series changes the fingerprint though no
        // centre moved.
        h = Fingerprint::mix(Fingerprint::mix(h, linked.color.rgba64()), total);
        result.push_back(std::move(linked));
    }
    if (fingerprint)
        *fingerprint = h;
    return result;
}
