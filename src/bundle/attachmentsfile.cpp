// Names for new bundle files.
#include "bundle/attachmentsstuff.h"

#include "platform/threads.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace velloq::attachmentsStuff {

FolderItem QZNmakeAttachmentsFile(const FolderItem& folder)
{
    if (folder.path().empty())
        return {};
    folder.createAsFolder();
    // Two bundles named within one microsecond, or a clock set back, must
    // still get names of their own.
    static std::int64_t lastDrawn = 0;
    for (;;) {
        const std::int64_t now =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        lastDrawn = now > lastDrawn ? now : lastDrawn + 1;
        FolderItem candidate = folder.child(std::to_string(lastDrawn));
        if (!candidate.exists() && !candidate.isSymbolicLink())
            return candidate;
        yieldToOtherThreads();
    }
}

} // namespace velloq::attachmentsStuff
