#pragma once
// The items of a compressed bundle placed while its bytes arrive, as a plain
// bundle's are: the gzip stream is expanded as it comes, by whichever worker
// holds its next bytes, and the expanded bytes go to the placer of the plain
// bundle they make, so that nothing is stored whole and expanded afterwards,
// and expanding overlaps the wire.
//
// The compressed bytes may be written in any order on any thread; those that
// come before their turn wait as a copy, counted among the bytes the
// connection holds (heldBytes). Whoever writes the next bytes expands them
// and then those that waited for them, so one thread at a time expands, and
// its write ends only once they are expanded: the copies never outgrow what
// the connection keeps on its workers.
// The stream expands to no more than the length its items take (a few
// compressed bytes can stand for any number of them): past that, and when
// it is no gzip stream or ends inside it, the bundle fails, and what was
// placed goes with the placer. Bytes after the gzip member's end are
// ignored, as when a stored bundle is expanded.
//
// A bundle costs what it carries. The disk room of its items is claimed as
// they expand, a compressed length ahead of them, rather than as the catalog
// claims: a bundle whose room runs out meanwhile fails. A stream that reads
// more than a few compressed bytes past its last expanded byte (empty
// blocks, which cost more to read than any data) fails, bar the empty stored
// blocks of a streamed bundle's padding, as on the stored road
// (bundle/boundedinflate.h), and the time spent inflating bytes
// that expand to less than their length is the peer's on its clocks
// (QZbundlePlacer::chargedMilliseconds).
#include "foundation/receivingroom.h"
#include "transport/qzbundleplacer.h"

#include <cstdint>
#include <memory>

namespace velloq::attachmentsStuff {

// A placer for a compressed bundle whose expanded bytes, expandedLength of
// them, expanded places. Readies every expanded byte of expanded at once,
// on the calling thread, which must be the one expanded is used on. room is
// the claim that expanded gives back as its bytes are written, which the
// expansion grows up to ahead bytes past those expanded (the bundle's
// compressed length); without it, no room is claimed.
QZbundlePlacerRef makeExpandingPlacer(QZbundlePlacerRef expanded, std::uint64_t expandedLength,
                                      std::shared_ptr<fileUtilities::receivingClaim> room = nullptr,
                                      std::uint64_t ahead = 0);

} // namespace velloq::attachmentsStuff
