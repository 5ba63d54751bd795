#pragma once
// The people file: each person's record under the person's name, names
// compared ignoring case. The people list (qzdestinationlist.h) holds the one
// table of a node, writes its records and hands them out only to read.
#include "destinations/qzdestination.h"
#include "foundation/filehash.h"

#include <string>
#include <vector>

namespace velloq {

class logger;

class PeopleTable : public selfLoadFileHash {
public:
    // Loads the file, each record read with log, the node's; a missing file
    // is made at once, empty. An entry that is no person's record is dropped,
    // with a log line.
    PeopleTable(FolderItemRef tableFile, logger* log);

    // The record under name; nullptr when there is none. A value that is not
    // a record raises IllegalCastException.
    QZdestinationRef recordUnder(const std::string& name) const;
    // The names as they stand now, in table order, without yielding.
    std::vector<std::string> currentNames() const;
};

} // namespace velloq
