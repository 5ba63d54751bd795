#include "messenger/qzsenderthread.h"

#include "foundation/exceptionreporter.h"
#include "foundation/qzstuff.h"
#include "messenger/outgoingsends.h"
#include "transport/qznode.h"

namespace velloq {

QZsenderThread::QZsenderThread(std::shared_ptr<const void> owner, OutgoingSends& outgoing, const QZnode& ownNode)
    : messenger(std::move(owner))
    , sends(outgoing)
    , node(ownNode)
{
}

void QZsenderThread::start(std::shared_ptr<const void> messenger, OutgoingSends& sends, const QZnode& node,
                           const std::string& messageID, const std::string& text, const listRef& destinations,
                           const QZtransferProgressRef& progress, const std::shared_ptr<QZattachmentsSource>& attacher,
                           const DictionaryRef& extras, std::int32_t folderAfterSend)
{
    auto thread = std::shared_ptr<QZsenderThread>(new QZsenderThread(std::move(messenger), sends, node));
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
    if (!node.destinations())
        QZstuff::QZNlog(node.log(), 5, "QZsenderThread", "sending message " + messageID + " while the node is closed");
    sends.send(messageID, text, destinations, progress, std::move(attacher), extras, folderAfterSend);
}

} // namespace velloq
