/*
 * Turns DNS-SD add and remove events into look-ups and departures at the handler. ServiceBrowse
 * keeps a count per folded service name, so a name present on two interfaces is reported gone only
 * after two removals. An error event instead has the handler drop this browser.
 */
#include "discovery/qzbonjourbrowser.h"

#include "discovery/dnssderrors.h"
#include "discovery/qzbonjourhandler.h"
#include "foundation/exceptionreporter.h"
#include "foundation/qzstuff.h"
#include "platform/text.h"

namespace velloq {

QZbonjourBrowser::QZbonjourBrowser(QZbonjourHandler& handler)
    : dnssdBrowse(handler.log())
    , myHandler(handler)
{
}

bool QZbonjourBrowser::browse(const std::string& type, const std::string& domain)
{
    return Browse(0, type, domain);
}

void QZbonjourBrowser::ServiceBrowse(std::uint32_t flags, std::uint32_t, std::int32_t errorCode,
                                     const std::string& serviceName, const std::string& regType,
                                     const std::string& domain)
{
    try {
        if (errorCode != 0) {
            QZstuff::QZNlog(myHandler.log(), 3, "QZbonjour", "browsing failed: " + dnssdErrors::ofDNSSD(errorCode));
            // The handler releases this browser: nothing may follow.
            myHandler.browserFailed(*this);
            return;
        }
        const std::string key = text::fold(serviceName);
        if (flags & flagAdd) {
            // The limit holds back new names only: a name already counted may gain further
            // instances while the map is full.
            if (!instances.contains(key) && instances.size() >= maxNames) {
                QZstuff::QZNlog(myHandler.log(), 3, "QZbonjour",
                                "too many services: " + std::to_string(maxNames) + " followed, " + serviceName
                                    + " ignored");
                return;
            }
            // A new name starts at 0 and becomes 1. A second instance is resolved as well, not
            // just counted.
            ++instances[key];
            myHandler.startLookup(serviceName, regType, domain);
            return;
        }
        // A removal for a name that was not counted, such as one the limit turned away, tells the
        // handler nothing.
        const auto found = instances.find(key);
        if (found == instances.end())
            return;
        // With 2 instances up, the first removal leaves 1 and ends here; the second reaches 0 and
        // goes on.
        if (--found->second > 0)
            return;
        instances.erase(found);
        myHandler.setUnavailable(serviceName);
    } catch (const RuntimeException& e) {
        // What a peer sends ends here with a log line, never in a quit.
        QZstuff::QZNlog(myHandler.log(), 3, "QZBonjourBrowser.serviceBrowse", std::string("failed: ") + e.what());
    }
}

} // namespace velloq
