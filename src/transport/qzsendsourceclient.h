#pragma once
#include <string>

namespace velloq {

// What a send source asks of the connection that sends it.
class QZsendSourceClient {
public:
    virtual ~QZsendSourceClient() = default;
    // The message cannot go whole: the connection ends with text as its result.
    virtual void endWith(const std::string& text) = 0;
    // The bundle at path was written again whole: the message goes again
    // from its start on a new connection, and this one ends.
    virtual void startOver(const std::string& path) = 0;
    // The bundle being written grew, or ended.
    virtual void bundleGrew() = 0;
};

} // namespace velloq
