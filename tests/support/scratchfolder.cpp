/*
 * Has mkdtemp create the folder and write its unique name over the X's in pattern.
 */
#include "support/scratchfolder.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace velloq::testing {

ScratchFolder::ScratchFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "velloq-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a scratch folder from " + pattern);
    path_ = pattern;
}

ScratchFolder::~ScratchFolder()
{
    // With an error code, a failed removal does not throw from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

} // namespace velloq::testing
