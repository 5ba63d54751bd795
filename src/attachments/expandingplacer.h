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
#include "transport/qzbundleplacer.h"

#include <cstdint>

namespace velloq::attachmentsStuff {

// A placer for a compressed bundle whose expanded bytes, expandedLength of
// them, expanded places. Readies every expanded byte of expanded at once,
// on the calling thread, which must be the one expanded is used on.
QZbundlePlacerRef makeExpandingPlacer(QZbundlePlacerRef expanded, std::uint64_t expandedLength);

} // namespace velloq::attachmentsStuff
