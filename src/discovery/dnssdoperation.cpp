/*
 * Runs browse and register operations of the DNS-SD library on the Qt event loop. Browse and
 * Register take a fresh session, start the library call with it as context, and pass the answer to
 * watch, which puts a notifier on the library's socket. When the socket becomes readable, process
 * lets the library read, and the library calls the static reply functions, which find the
 * operation through the session's owner. Close may come at any point of that path, so owner,
 * processing and failed decide together when the reference is deallocated.
 */
#include "discovery/dnssdoperation.h"

#include "discovery/dnssderrors.h"
#include "foundation/qzstuff.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <dns_sd.h>

namespace velloq {

// One reference of the library with the notifier on its socket. Callbacks
// get the session, never the operation, as their context: a closed session
// has no owner, and its reference is deallocated only once no result is
// being processed, since the library may still be inside it.
struct DNSServiceOperation::Session {
    // Null until watch stores the library's answer, and null again after release; process and
    // Running take null as nothing to read.
    DNSServiceRef reference = nullptr;
    QSocketNotifier* notifier = nullptr;
    DNSServiceOperation* owner = nullptr;
    // True only while the library is inside DNSServiceProcessResult; stop then leaves the
    // reference alone and process releases it afterwards.
    bool processing = false;
    // Set by noteError from a callback or by process itself; it does not go back to false, since a
    // new start gets a new session.
    bool failed = false;

    void process()
    {
        if (!reference)
            return;
        processing = true;
        const DNSServiceErrorType error = DNSServiceProcessResult(reference);
        processing = false;
        // If a callback has already noted an error, failed is set and the same breakdown gets no
        // second line here; without an owner there is no log to write to.
        if (error != kDNSServiceErr_NoError && owner && !failed)
            QZstuff::QZNlog(owner->log_, 3, "DNSService", "the DNS-SD service failed: " + dnssdErrors::ofDNSSD(error));
        // Once the library reported an error, its reference is not asked
        // again: the daemon has gone, and a dead reference must not be read.
        if (error != kDNSServiceErr_NoError)
            failed = true;
        // processing is false again by now, so stop releases the reference at once.
        if (failed)
            stop();
        // A callback closed the operation while the library was running, so stop could not release
        // the reference then; it is done here.
        if (!owner)
            release();
    }

    // No more results; the reference goes as soon as it is safe.
    void stop()
    {
        if (notifier) {
            notifier->setEnabled(false);
            // This may run inside the notifier's own activated signal, and its connection may hold
            // the last share of this session, so deleting it at once would destroy both under the
            // running call.
            notifier->deleteLater();
            notifier = nullptr;
        }
        if (!processing)
            release();
    }

    // Can be called repeatedly: the reference is null after the first time, so it is deallocated
    // once.
    void release()
    {
        if (reference)
            DNSServiceRefDeallocate(reference);
        reference = nullptr;
    }
};

DNSServiceOperation::~DNSServiceOperation()
{
    Close();
}

void DNSServiceOperation::Close()
{
    if (!session_)
        return;
    // The owner goes first: later callbacks then find no operation, and process knows that it has
    // to release. The session itself lives on while the notifier's connection still shares it.
    session_->owner = nullptr;
    session_->stop();
    session_.reset();
}

bool DNSServiceOperation::Running() const
{
    // A noted error counts at once, even inside the callback that reported it, when the reference
    // is not yet released.
    return session_ && session_->reference && !session_->failed;
}

DNSServiceOperation::Session* DNSServiceOperation::newSession()
{
    // The earlier operation ends before the new one starts, so one object has at most one running.
    Close();
    session_ = std::make_shared<Session>();
    session_->owner = this;
    return session_.get();
}

bool DNSServiceOperation::watch(std::int32_t error, void* reference, const std::string& what)
{
    if (error != kDNSServiceErr_NoError || !reference) {
        QZstuff::QZNlog(log_, 3, "DNSService", what + " did not start: " + dnssdErrors::ofDNSSD(error));
        // Neither reference nor notifier was stored in the session yet, so dropping it is enough.
        session_.reset();
        return false;
    }
    session_->reference = static_cast<DNSServiceRef>(reference);
    const int socket = DNSServiceRefSockFD(session_->reference);
    if (socket < 0) {
        QZstuff::QZNlog(log_, 3, "DNSService", what + " has no socket to watch");
        // The reference is already in the session here, so Close is needed to deallocate it.
        Close();
        return false;
    }
    session_->notifier = new QSocketNotifier(socket, QSocketNotifier::Read);
    // The connection holds the session until the notifier is gone.
    QObject::connect(session_->notifier, &QSocketNotifier::activated, [session = session_] { session->process(); });
    return true;
}

DNSServiceOperation* DNSServiceOperation::owner(void* context)
{
    return context ? static_cast<Session*>(context)->owner : nullptr;
}

// Only sets the flag, because the library is still using the reference; process acts on it after
// the library has returned.
void DNSServiceOperation::noteError(void* context, std::int32_t errorCode)
{
    if (context && errorCode != kDNSServiceErr_NoError)
        static_cast<Session*>(context)->failed = true;
}

namespace {

// Building a std::string from a null pointer is undefined, so null becomes an empty text.
std::string textOf(const char* text)
{
    return text ? std::string(text) : std::string();
}

} // namespace

bool dnssdBrowse::Browse(std::uint32_t interfaceIndex, const std::string& servicetype, const std::string& domain)
{
    Session* session = newSession();
    DNSServiceRef reference = nullptr;
    // reply is declared with plain types, which keeps dns_sd.h out of the header; hence the cast,
    // and its parameters must stay in the order of DNSServiceBrowseReply.
    const DNSServiceErrorType error =
        DNSServiceBrowse(&reference, 0, interfaceIndex, servicetype.c_str(), domain.empty() ? nullptr : domain.c_str(),
                         reinterpret_cast<DNSServiceBrowseReply>(&dnssdBrowse::reply), session);
    return watch(error, reference, "browsing for " + servicetype);
}

void dnssdBrowse::reply(void*, std::uint32_t flags, std::uint32_t interfaceIndex, std::int32_t errorCode,
                        const char* serviceName, const char* regType, const char* domain, void* context)
{
    // Noted before the event, so that Running already answers false inside ServiceBrowse. The
    // event may release the browse, so nothing touches it afterwards.
    noteError(context, errorCode);
    if (auto* browse = static_cast<dnssdBrowse*>(owner(context)))
        browse->ServiceBrowse(flags, interfaceIndex, errorCode, textOf(serviceName), textOf(regType), textOf(domain));
}

bool dnssdRegister::Register(std::uint32_t flags, std::uint32_t interfaceIndex, const std::string& servicename,
                             const std::string& servicetype, const std::string& domain, const std::string& host,
                             std::int32_t port, const std::string& txtRecord)
{
    // Both values are narrowed to 16 bits below, where port 65536 would turn into 0. The check
    // stands before newSession, so refused arguments leave an earlier registration running.
    if (port < 0 || port > 65535 || txtRecord.size() > 65535)
        return false;
    Session* session = newSession();
    DNSServiceRef reference = nullptr;
    // The library takes the port in network byte order, hence htons: 8080 (0x1F90) goes out as the
    // bytes 1F 90. The record is passed with its size, so it may contain zero bytes.
    const DNSServiceErrorType error =
        DNSServiceRegister(&reference, flags, interfaceIndex, servicename.c_str(), servicetype.c_str(),
                           domain.empty() ? nullptr : domain.c_str(), host.empty() ? nullptr : host.c_str(),
                           htons(static_cast<std::uint16_t>(port)), static_cast<std::uint16_t>(txtRecord.size()),
                           txtRecord.data(), reinterpret_cast<DNSServiceRegisterReply>(&dnssdRegister::reply), session);
    return watch(error, reference, "registering " + servicename);
}

void dnssdRegister::reply(void*, std::uint32_t, std::int32_t errorCode, const char* name, const char*, const char*,
                          void* context)
{
    noteError(context, errorCode);
    DNSServiceOperation* operation = owner(context);
    if (errorCode != kDNSServiceErr_NoError && operation)
        QZstuff::QZNlog(operation->log(), 3, "DNSService",
                        "registering " + textOf(name) + " failed: " + dnssdErrors::ofDNSSD(errorCode));
}

} // namespace velloq
