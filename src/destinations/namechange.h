#pragma once
// What a deletion or a rename of a person did, as the people list's write
// path decided it (qzdestinationlist.h); its log line says the same.

namespace velloq {

enum class NameChange {
    // The person is deleted, or their record stands under the new name.
    done,
    // Nobody stood under the name: no record was deleted or renamed.
    notKnown,
    // A peer's word dated before the list last heard of a person it names
    // (whyOutdated, destinationqueries.h): nothing changes.
    outdated,
    // A name fails the check for what peers announce: nothing changes.
    refused,
};

} // namespace velloq
