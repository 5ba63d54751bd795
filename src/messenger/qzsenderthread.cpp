#include "messenger/qzsenderthread.h"

#include "foundation/exceptionreporter.h"
#include "foundation/qzstuff.h"
#include "messenger/qzmessenger.h"
#include "transport/qznode.h"

namespace velloq {

void QZsenderThread::start(std::shared_ptr<QZmessenger> messenger, const std::string& messageID,
                           const std::string& text, const listRef& destinations, const QZtransferProgressRef& progress,
                           const std::shared_ptr<QZattachmentsSource>& attacher, const DictionaryRef& extras,
                           std::int32_t folderAfterSend)
{
    auto thread = std::shared_ptr<QZsenderThread>(new QZsenderThread());
    thread->messenger = std::move(messenger);
    thread->messageID = messageID;
    thread->text = text;
    thread->destinations = destinations;
    thread->progress = progress;
    thread->attacher = attacher;
    thread->extras = extras;
    thread->folderAfterSend = folderAfterSend;
    // The body holds the thread's fields until it ends; the scheduler holds the body.
    CooperativeThread::create(betaStuff::atEdge("QZsenderThread.run", [thread] { thread->Event_Run(); }))->run();
}

void QZsenderThread::Event_Run()
{
    // The node has been closed (at quit): the send goes on all the same, and
    // finds no destination on-line.
    if (!messenger->node().destinations())
        QZstuff::QZNlog(messenger->node().log(), 5, "QZsenderThread",
                        "sending message " + messageID + " while the node is closed");
    messenger->sends().send(messageID, text, destinations, progress, std::move(attacher), extras, folderAfterSend);
}

} // namespace velloq
