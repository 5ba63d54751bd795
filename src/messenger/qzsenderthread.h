#pragma once
// The cooperative thread that runs one send of the messenger: it builds the
// message (reading and bundling the attached files, which takes a while) and
// hands it over, while the event loop goes on. It keeps itself and the
// messenger alive until its body ends.
#include "foundation/list.h"
#include "platform/dictionary.h"
#include "platform/threads.h"
#include "transport/qztransferprogress.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velloq {

class QZattachmentsSource;
class QZmessenger;

class QZsenderThread {
public:
    // Stores the values and starts the thread at the next turn of the scheduler.
    static void start(std::shared_ptr<QZmessenger> messenger, const std::string& messageID, const std::string& text,
                      const listRef& destinations, const QZtransferProgressRef& progress,
                      const std::shared_ptr<QZattachmentsSource>& attacher, const DictionaryRef& extras,
                      std::int32_t folderAfterSend);

private:
    QZsenderThread() = default;
    void Event_Run();

    std::string messageID;
    std::string text;
    listRef destinations;
    QZtransferProgressRef progress;
    std::shared_ptr<QZattachmentsSource> attacher;
    std::shared_ptr<QZmessenger> messenger;
    DictionaryRef extras;
    std::int32_t folderAfterSend = 0;
};

} // namespace velloq
