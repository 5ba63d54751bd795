/*
 * Carries a connection from enterQueue, which ties it to its endpoint and its dictionary, to
 * deQueue, which undoes both ties. An end or error reported by the endpoint, and abort, lead
 * straight to deQueue; Close only asks the endpoint to close and leaves the connection in the
 * dictionary until the end is reported.
 */
#include "transport/qzconn.h"

#include "foundation/qzstuff.h"
#include "platform/exceptions.h"
#include "transport/socketfailure.h"

#include <vector>

namespace velloq {

QZconn::~QZconn() = default;

// shared_from_this throws when no shared pointer owns the connection yet, so this cannot be used
// from a constructor.
Variant QZconn::queueKey()
{
    return Variant(ObjectRef(shared_from_this()));
}

void QZconn::enterQueue(std::string type, endpointRef endpoint, DictionaryRef queue, logger* lines)
{
    nodeType = std::move(type);
    nodeLog = lines;
    conn = std::move(endpoint);
    if (!queue)
        throw NilObjectException("connection " + nodeType + " was given no dictionary of live connections");
    // Entered before the move below, which leaves queue empty. If this throws, myQ is still null
    // and live() stays false.
    queue->setValue(queueKey(), true);
    myQ = std::move(queue);
}

void QZconn::log(std::int32_t level, const std::string& text) const
{
    QZstuff::QZNlog(nodeLog, level, nodeType, text);
}

void QZconn::endpointConnected(const endpointRef&)
{
    log(6, "connected");
}

void QZconn::endpointDataAvailable(const endpointRef&)
{
}

void QZconn::endpointSendComplete(const endpointRef&)
{
    log(6, "sendComplete");
}

void QZconn::endpointSendProgress(std::int32_t, std::int32_t)
{
}

void QZconn::endpointDisconnected(const endpointRef& e)
{
    if (!e)
        throw NilObjectException("connection " + nodeType + " heard of an end from no endpoint");
    log(6, "disconnected from " + e->getPrintableAddress());
    deQueue();
}

void QZconn::endpointError(const endpointRef& e, std::int32_t code)
{
    // First, so that a subclass's deQueue can report it.
    lastErr = code;
    const std::string where = e ? " (" + e->getPrintableAddress() + ")" : std::string();
    // An absent peer is logged at level 6, like the ordinary events; other codes are logged at
    // level 3.
    if (meansPeerAbsent(code))
        log(6, endpointCodeText(code) + where);
    else
        log(3, "error: " + endpointCodeText(code) + where);
    deQueue();
}

void QZconn::Open()
{
}

void QZconn::Close()
{
    if (conn)
        conn->closeConnection();
}

void QZconn::abort()
{
    std::string text = "aborting connection";
    if (conn)
        text += " to " + conn->getPrintableAddress();
    log(6, text);
    if (conn)
        conn->abortConnection();
    // Finishes the connection whether or not abortConnection reported an end of its own.
    deQueue();
}

void QZconn::deQueue()
{
    // The endpoint and the dictionary may hold the last references to this
    // connection; it lives on until this call is over.
    const auto self = weak_from_this().lock();
    if (conn)
        conn->setClient(nullptr);
    if (myQ) {
        // Moved out before the removal, so that a deQueue called again meanwhile finds myQ empty,
        // and the dictionary lives until the removal is over.
        const DictionaryRef queue = std::move(myQ);
        if (self && queue->hasKey(queueKey()))
            queue->remove(queueKey());
    }
}

void abortLiveConnections(const Dictionary& queue)
{
    // Collected first: an aborted connection leaves the queue at once.
    std::vector<QZconnRef> live;
    for (int i = 0; i < queue.count(); ++i)
        if (auto connection = queue.key(i).objectAs<QZconn>())
            live.push_back(std::move(connection));
    // The references in live keep each connection until its turn, even if an earlier abort has
    // already finished it.
    for (const QZconnRef& connection : live)
        connection->abort();
}

} // namespace velloq
