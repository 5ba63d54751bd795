#include "transport/qzconn.h"

#include "foundation/betastuff.h"
#include "foundation/qzstuff.h"
#include "transport/socketfailure.h"

namespace velloq {

QZconn::~QZconn() = default;

Variant QZconn::queueKey()
{
    return Variant(ObjectRef(shared_from_this()));
}

void QZconn::enterQueue(std::string type, endpointRef endpoint, DictionaryRef queue)
{
    try {
        nodeType = std::move(type);
        conn = std::move(endpoint);
        if (!queue)
            throw NilObjectException("connection " + nodeType + " was given no dictionary of live connections");
        queue->setValue(queueKey(), true);
        myQ = std::move(queue);
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZconn");
    }
}

void QZconn::log(std::int32_t level, const std::string& text) const
{
    QZstuff::QZNlog(level, nodeType, text);
}

void QZconn::endpointConnected(const endpointRef&)
{
    try {
        log(6, "connected");
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZconn:endpointConnected");
    }
}

void QZconn::endpointDataAvailable(const endpointRef&) {}

void QZconn::endpointSendComplete(const endpointRef&)
{
    try {
        log(6, "sendComplete");
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZconn.SendComplete");
    }
}

void QZconn::endpointSendProgress(std::int32_t, std::int32_t) {}

void QZconn::endpointDisconnected(const endpointRef& e)
{
    try {
        if (!e)
            throw NilObjectException("connection " + nodeType + " heard of an end from no endpoint");
        log(6, "disconnected from " + e->getPrintableAddress());
        deQueue();
    } catch (const RuntimeException& ex) {
        betaStuff::betaException(ex, "QZconn.Disconnected");
    }
}

void QZconn::endpointError(const endpointRef& e, std::int32_t code)
{
    try {
        // First, so that a subclass's deQueue can report it.
        lastErr = code;
        const std::string where = e ? " (" + e->getPrintableAddress() + ")" : std::string();
        if (meansPeerAbsent(code))
            log(6, endpointCodeText(code) + where);
        else
            log(3, "error: " + endpointCodeText(code) + where);
        deQueue();
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZconn.Error");
    }
}

void QZconn::Open() {}

void QZconn::Close()
{
    try {
        if (conn)
            conn->closeConnection();
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZconn.Close");
    }
}

void QZconn::abort()
{
    try {
        std::string text = "aborting connection";
        if (conn)
            text += " to " + conn->getPrintableAddress();
        log(6, text);
        if (conn)
            conn->abortConnection();
        deQueue();
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZconn.abort");
    }
}

void QZconn::deQueue()
{
    // The endpoint and the dictionary may hold the last references to this
    // connection; it lives on until this call is over.
    const auto self = weak_from_this().lock();
    try {
        if (conn)
            conn->setClient(nullptr);
        if (myQ) {
            const DictionaryRef queue = std::move(myQ);
            myQ.reset();
            if (self && queue->hasKey(queueKey()))
                queue->remove(queueKey());
        }
    } catch (const KeyNotFoundException&) {
        myQ.reset();
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "QZconn:deQueue");
    }
}

} // namespace velloq
