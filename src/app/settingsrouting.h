#pragma once
// Settings routing: a change of a routed setting reaches the one object that
// must act on it: the running node (node/nodechanges.h), the main window, the
// login item or the auto-save folder. Every notification acts, also one
// that stores the value already there. The check of a new user name is here
// too.
//
// The running node and the main window are reached through their faces,
// which the application fills in as it makes them; an object not made yet
// hears nothing.
#include "foundation/exceptionreporter.h"
#include "node/nodechanges.h"
#include "platform/clock.h"
#include "platform/variant.h"
#include "settings/preferences.h"
#include "settings/textattributes.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velloq {

class WindowPeople;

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

    // What the routing reaches; each may be nullptr until the application
    // has made it: the running node, its people (whom a new name is checked
    // against) and the main window.
    NodeChanges* node = nullptr;
    WindowPeople* people = nullptr;
    routedMainWindow* mainWindow = nullptr;
    // The user settings, for the auto-save folder of File.
    preferences* prefs = nullptr;

private:
    // A routed key and what a change of it does, with the new and the old value.
    struct routedKey {
        const char* key;
        void (*act)(settingsRouter& router, const Variant& newValue, const Variant& oldValue);
    };
    // Every routed key, once.
    static std::span<const routedKey> routes();

    void nameChanged(const std::string& oldName, const std::string& newName);
    void rangesChanged();

    // A scan over the ranges as they now are, once the event loop runs
    // again: the preferences window stores whether the ranges are scanned
    // and the ranges themselves one after the other, and a scan started
    // between the two would read the old ranges.
    Timer rangesScan{betaStuff::atEdge("settingsRouter.rangesScan", [this] {
        if (node)
            node->scanNetwork();
    })};
};

} // namespace velloq
