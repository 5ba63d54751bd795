#pragma once
// The base of a node's message connections: QZsendConn carries one outgoing
// message to one peer, QZreceiveConn takes one incoming message. A connection
// owns one endpoint and hears its events, remembers the endpoint's last error
// code, logs its life, and stays in a dictionary of live connections owned by
// its creator (the node's send queue, the server object's receive dictionary)
// until it is finished. That dictionary, keyed by the connection objects with
// the value true, is what keeps a running connection alive.
//
// Whatever way a connection ends (the endpoint's end or error report, an
// abort, a subclass's own reasons), it goes through deQueue, which finishes it
// once: a second call finds myQ empty and does nothing. Subclasses test myQ to
// run their own finishing work exactly once.
//
// Everything runs on the event loop; nothing here yields.
#include "platform/dictionary.h"
#include "platform/object.h"
#include "transport/endpoint.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velloq {

class logger;

class QZconn : public Object, public endpointClient, public std::enable_shared_from_this<QZconn> {
public:
    ~QZconn() override;

    // Logs "connected".
    void endpointConnected(const endpointRef& e) override;
    // Nothing here; the subclasses read.
    void endpointDataAvailable(const endpointRef& e) override;
    // Logs "sendComplete".
    void endpointSendComplete(const endpointRef& e) override;
    // Nothing here.
    void endpointSendProgress(std::int32_t bytesSent, std::int32_t bytesLeft) override;
    // The connection has ended: logs the peer's address and finishes it.
    void endpointDisconnected(const endpointRef& e) override;
    // Keeps code in lastErr first, logs what it means with the peer's
    // address, and finishes the connection.
    void endpointError(const endpointRef& e, std::int32_t code) override;

    // Nothing; no caller in the system.
    virtual void Open();
    // Orderly close of the endpoint; the end then arrives as endpointDisconnected.
    virtual void Close();
    // Closes the endpoint at once and finishes the connection.
    virtual void abort();
    // Finishes the connection: the endpoint stops reporting to it and it
    // leaves myQ. Runs its work once however often it is called.
    virtual void deQueue();

    // This connection as the key under which its dictionary holds it.
    Variant queueKey();
    // The dictionary of live connections holds it: it has not finished.
    bool live() const { return myQ != nullptr; }
    const endpointRef& endpoint() const { return conn; }
    // The source of the connection's log lines.
    const std::string& logSource() const { return nodeType; }
    // The code of the endpoint's last error report; 0 while none came.
    std::int32_t lastError() const { return lastErr; }

protected:
    QZconn() = default;

    // What every subclass runs once the connection is owned by a shared
    // pointer (so that it can be a key and a client): keeps nodeType and
    // conn, enters the connection into queue with the value true and keeps
    // queue as myQ; its lines go to lines, the log of its node (nullptr:
    // nowhere). A null queue is a fault of the caller, reported as such.
    void enterQueue(std::string type, endpointRef endpoint, DictionaryRef queue, logger* lines = nullptr);

    void log(std::int32_t level, const std::string& text) const;

    std::string nodeType;
    logger* nodeLog = nullptr;
    // The dictionary of live connections that holds this one; nullptr once
    // the connection has left it.
    DictionaryRef myQ;
    endpointRef conn;
    std::int32_t lastErr = 0;
};

using QZconnRef = std::shared_ptr<QZconn>;

// Aborts every live connection that queue holds, as its owner does when it
// goes: a live connection and its endpoint hold each other, and without the
// owner nothing else would end them.
void abortLiveConnections(const Dictionary& queue);

} // namespace velloq
