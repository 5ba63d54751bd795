#pragma once
// Settings routing: a change of a routed setting reaches the one object that
// must act on it: the node (its port, flags and cipher), the server object,
// the messenger, the main window, the login item or the auto-save folder. Every notification acts,
// also one that stores the value already there. The check of a new user name
// is here too.
//
// The server object, the messenger and the main window are reached through
// the small interfaces below, which the application fills with the real
// objects as it makes them; an object not made yet hears nothing.
#include "foundation/exceptionreporter.h"
#include "platform/clock.h"
#include "platform/variant.h"
#include "settings/preferences.h"
#include "settings/textattributes.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace velloq {

class QZnode;

class routedServer {
public:
    virtual ~routedServer() = default;
    virtual void stopListening() = 0;
    virtual void setPort(std::int32_t port) = 0;
    virtual void startListening() = 0;
    virtual void registerBonjour() = 0;
    virtual void setUseBonjour(bool use) = 0;
    virtual void setUseUDP(bool use) = 0;
};

class routedMessenger {
public:
    virtual ~routedMessenger() = default;
    // The user's name changed: the people on the list are told, and the
    // node takes it now.
    virtual void renameUser(const std::string& oldName, const std::string& newName) = 0;
    // A new routing table from the text; the empty text: none.
    virtual void setRoutingTable(const std::string& routing) = 0;
    virtual void setDirectToServer(bool direct) = 0;
    virtual void setMaxHopCount(std::int32_t hops) = 0;
    virtual void scanNetwork() = 0;
};

class routedMainWindow {
public:
    virtual ~routedMainWindow() = default;
    virtual void setSortByLastName(bool byLastName) = 0;
    virtual void setOnLineUsersColor(Color colour) = 0;
    virtual void setOffLineUsersColor(Color colour) = 0;
    // nullptr re-applies the current style.
    virtual void setUserListTextAttributes(const TextAttributesRef& style) = 0;
    virtual void setHomeColor(Color colour) = 0;
    virtual void transparencyPrefChanged(double percent) = 0;
    virtual void setHomeHideSpeed(std::int32_t speed) = 0;
};

// A routed key and the settings file that holds it.
class settingsRouter : public prefsClient {
public:
    // Runs inside the entry that made the change (the application's start,
    // the preferences window's OK, an arrival from the configured server):
    // an error rises to that entry.
    void prefChanged(const std::string& key, const Variant& newValue, const Variant& oldValue) override;

    // True when name may become the user's name. With showAlert a refusal is
    // shown (one alert at most): a name another person uses, a blank name,
    // a character outside unaccented letters, digits, ",", ".", blank, "'"
    // and "-" or outside the shared name check, or a name over 255 bytes.
    bool validateName(const std::string& name, bool showAlert);

    // What the routing reaches; each may be nullptr until the application has made it.
    QZnode* node = nullptr;
    routedServer* server = nullptr;
    routedMessenger* messenger = nullptr;
    routedMainWindow* mainWindow = nullptr;
    // The user settings, for the auto-save folder of File.
    preferences* prefs = nullptr;
    // Bonjour is to start when the next network scan finishes.
    std::function<void()> startBonjourAfterScan;
    // The node is to be keyed anew with the network password as it now stands.
    std::function<void()> renewCipher;

private:
    // A routed key and what a change of it does, with the new and the old value.
    struct routedKey {
        const char* key;
        void (*act)(settingsRouter& router, const Variant& newValue, const Variant& oldValue);
    };
    // Every routed key, once.
    static std::span<const routedKey> routes();

    void nameChanged(const std::string& oldName, const std::string& newName);
    void portChanged(std::int32_t port);
    void serverChanged(bool server);
    void rangesChanged();

    // A scan over the ranges as they now are, once the event loop runs
    // again: the preferences window stores whether the ranges are scanned
    // and the ranges themselves one after the other, and a scan started
    // between the two would read the old ranges.
    Timer rangesScan{betaStuff::atEdge("settingsRouter.rangesScan", [this] {
        if (messenger)
            messenger->scanNetwork();
    })};
};

} // namespace velloq
