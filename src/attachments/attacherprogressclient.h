#pragma once
// What the attacher tells about the progress of bundling, when it is given a
// client. The program itself gives none; a client may cancel the bundling by
// throwing userCancelException from any of these.
#include <cstdint>
#include <string>

namespace velloq {

class attacherProgressClient {
public:
    virtual ~attacherProgressClient() = default;
    // Before each file: "Compressing: name" or "Attaching: name".
    virtual void attacherProgressItemCaption(const std::string& caption) = 0;
    // Right after: the file's length.
    virtual void attacherProgressItemSize(std::int64_t bytes) = 0;
    // When bundling starts: "Attaching Files".
    virtual void attacherProgressCaption(const std::string& caption) = 0;
    // When bundling is over, whether or not a bundle was made.
    virtual void attacherProgressFinished() = 0;
};

} // namespace velloq
