#pragma once
// The node's table of the people it knows, kept in one file: a person's name
// to that person's QZdestination. Names compare ignoring case.
#include "destinations/qzdestination.h"
#include "foundation/filehash.h"

#include <string>

namespace velloq {

class QZdestinationList : public selfLoadFileHash {
public:
    // Loads the list file, or makes it empty when there is none yet.
    explicit QZdestinationList(FolderItemRef destListFile);

    // True when a record is kept under the name and that record is reachable now.
    bool isAvailable(const std::string& name);
};

using QZdestinationListRef = std::shared_ptr<QZdestinationList>;

} // namespace velloq
