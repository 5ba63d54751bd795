#include "discovery/qzbonjourlookup.h"

#include "discovery/dnssderrors.h"
#include "discovery/qzbonjourhandler.h"
#include "foundation/exceptionreporter.h"
#include "foundation/qzstuff.h"

#include <avahi-common/error.h>

#include <utility>

namespace velloq {

QZbonjourLookup::QZbonjourLookup(QZbonjourHandler& handler, std::shared_ptr<avahiConnection> connection)
    : dnssdResolve(handler.log(), std::move(connection))
    , myHandler(handler)
{
}

bool QZbonjourLookup::lookup(std::uint32_t interfaceIndex, const std::string& serviceName, const std::string& type,
                             const std::string& domain)
{
    return Lookup(interfaceIndex, serviceName, type, domain);
}

void QZbonjourLookup::ServiceLookup(std::uint32_t interfaceIndex, std::int32_t errorCode, const std::string&,
                                    const std::string& address, std::int32_t port, const std::string& txtRecord)
{
    try {
        done = true;
        if (errorCode != 0) {
            // A person who quits leaves an announcement behind that the
            // daemon forgets only later; resolving it finds nobody. That is
            // how people come and go, not a fault.
            if (errorCode == AVAHI_ERR_TIMEOUT)
                QZstuff::QZNlog(myHandler.log(), 5, "QZbonjour",
                                name + " did not answer its announcement; it has likely just quit ("
                                    + dnssdErrors::ofAvahi(errorCode) + ")");
            else
                QZstuff::QZNlog(myHandler.log(), 3, "QZbonjour",
                                "resolving " + name + " failed: " + dnssdErrors::ofAvahi(errorCode));
            theIP.clear();
            return;
        }
        theTxtRecord = txtRecord.empty() || txtRecord.size() > maxTxtRecord ? std::string() : txtRecord.substr(1);
        theIP = address;
        thePort = port;
        theInterfaceIndex = interfaceIndex;
        if (!theIP.empty())
            myHandler.checkLookup(*this);
    } catch (const RuntimeException& e) {
        // What a peer sends ends here with a log line, never in a quit.
        QZstuff::QZNlog(myHandler.log(), 3, "QZBonjourLookup.serviceLookup", std::string("failed: ") + e.what());
    }
}

} // namespace velloq
