#pragma once
// What a network scan asks of the server object: the address its listener
// is bound to, and the Bonjour handler and UDP notifier it runs.
#include <string>

namespace velloq {

class QZbonjourHandler;
class UDPnotifier;

class QZscanReceiver {
public:
    virtual ~QZscanReceiver() = default;
    // The listener's local address; empty when there is no listener.
    virtual std::string getLocalIPaddress() = 0;
    // The handler while Bonjour is in use and running; nullptr otherwise.
    virtual QZbonjourHandler* scanBonjourHandler() = 0;
    // The notifier while UDP is in use and running; nullptr otherwise.
    virtual UDPnotifier* scanUDPnotifier() = 0;
};

} // namespace velloq
