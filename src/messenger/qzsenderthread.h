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

class OutgoingSends;
class QZattachmentsSource;
class QZnode;

class QZsenderThread {
public:
    // Stores the values and starts the thread at the next turn of the
    // scheduler; the send runs on sends, for node, while messenger, which
    // holds both, is kept alive.
    static void start(std::shared_ptr<const void> messenger, OutgoingSends& sends, const QZnode& node,
                      const std::string& messageID, const std::string& text, const listRef& destinations,
                      const QZtransferProgressRef& progress, const std::shared_ptr<QZattachmentsSource>& attacher,
                      const DictionaryRef& extras, std::int32_t folderAfterSend);

private:
    QZsenderThread(std::shared_ptr<const void> messenger, OutgoingSends& sends, const QZnode& node);
    void Event_Run();

    // Keeps the messenger, which holds sends and node, alive.
    std::shared_ptr<const void> messenger;
    OutgoingSends& sends;
    const QZnode& node;

    std::string messageID;
    std::string text;
    listRef destinations;
    QZtransferProgressRef progress;
    std::shared_ptr<QZattachmentsSource> attacher;
    DictionaryRef extras;
    std::int32_t folderAfterSend = 0;
};

} // namespace velloq
