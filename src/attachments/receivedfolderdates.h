#pragma once
// The dates of received folders. Making an item in a folder dates the folder
// anew, so a folder made with the sender's date would keep the time its last
// item arrived: instead each folder is remembered as it is made and dated
// once every item is made, a few at a time, so that a drop of many folders
// never holds the event loop long. Moving a folder keeps its date.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <time.h>

namespace velloq::attachmentsStuff {

class receivedFolderDates {
public:
    // The folder made for the catalog's item folder, and its date.
    void add(std::int64_t folder, timespec modified) { folders_.emplace_back(folder, modified); }

    // Dates a few of the folders remembered, the last made first, each
    // found by its path from the folder base (AT_FDCWD for a whole path);
    // whether any are left. A date the file system refuses leaves the folder
    // as it is.
    bool dateSome(int base, const std::function<std::string(std::int64_t)>& path);

private:
    std::vector<std::pair<std::int64_t, timespec>> folders_;
};

} // namespace velloq::attachmentsStuff
