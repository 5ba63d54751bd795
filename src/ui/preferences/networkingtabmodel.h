#pragma once
// The Networking tab of the preferences window, without its widgets: the
// listening port, the network password, two of the three ways of finding
// people (scans of IP ranges, Bonjour; the UDP broadcast is a plain box,
// settingcheckboxes.h), the scan list, the server role and routing through
// a server. Every edit goes into the window's change set of the network
// settings at once; nothing reaches the settings before OK.
//
// The password is what keeps strangers out: an empty one is never recorded
// (it would switch encryption off) and, like a port that is no port, holds
// the tab with an alert that says so, so that OK never keeps the old one
// silently; Factory Defaults leave it as it is (the built-in one is held by
// everybody who has the program). A note beside it says what the password
// does (never the password itself): that the built-in one is the same in
// every copy, and that messages go unenciphered where the settings file of
// an earlier build holds no password or has encryption switched off, which
// the window keeps as it found it.
//
// The port is kept as the text being typed and recorded as an integer only
// when that text is a port this node may listen on (1024 to 65535, at most
// five digits): a text that is no such port is never converted into a
// number, and holds the tab until it is corrected.
#include "foundation/hash.h"
#include "ui/preferences/preferencestab.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace velloq {

class WindowPeople;

// The scan list window: edits the ranges (their text form, joined by ","),
// the time-out of one address and the connections open at once; true when
// it was closed with OK and wrote them back, false when nothing changed.
using scanListEditor = std::function<bool(std::string& ranges, std::int32_t& timeout, std::int32_t& maxConnections)>;

class networkingTabModel {
public:
    static constexpr std::int32_t lowestPort = 1024;
    static constexpr std::int32_t highestPort = 65535;
    static constexpr std::size_t portDigits = 5;

    // The port of a text: digits only, at most five of them, 1024 to 65535;
    // none for anything else, the empty text included.
    static std::optional<std::int32_t> listenPortFromText(const std::string& text);

    // pendingEdits: the window's change sets. scanListEdit opens
    // the scan list window; without one the scan list cannot be edited.
    // bonjourPresent false keeps the Bonjour box disabled for the run.
    networkingTabModel(preferencesEdits& pendingEdits, scanListEditor scanListEdit, bool bonjourPresent);

    // Shows the settings of the table (the live settings or their defaults).
    // With record false nothing is written into the change set (a showing);
    // with record true every control whose value changes records it, as a
    // user's change would (Factory Defaults). The scan list, its time-out
    // and its maximum are only kept for the editor, never recorded here.
    // node: for the other servers in this machine's subnet; may be nullptr.
    void setup_networking(hash& settings, WindowPeople* node, bool record);

    // The user's edits, each recorded at once.
    void setPortText(const std::string& text);
    void setPassword(const std::string& text);
    // Switching scans on with no range set opens the scan list window.
    void setIPscanning(bool on);
    void setBonjour(bool on);
    void setServer(bool on);
    void setDirectToServer(bool on);
    // Opens the scan list window on the ranges being edited; its OK records
    // the three scan settings.
    void editScanList();

    // The port check of leaving the tab or pressing OK: true for a port
    // this node may listen on; otherwise false, after the caution alert when
    // showAlert.
    bool checkPort(bool showAlert) const;
    // The password check of the same moments: false for a password emptied
    // since the showing, after the caution alert when showAlert; true otherwise.
    bool checkPassword(bool showAlert) const;
    // The note beside the password for the password in the field: empty
    // for one of the user's own under encryption.
    std::string passwordNote() const;
    // Why the server box is disabled, naming the server that serves this
    // subnet; empty while it is enabled.
    std::string serverBoxNote() const;
    const std::string& nearbyServerName() const { return nearbyServer; }
    // True when the port text differs from the one the last showing loaded:
    // an edit not yet recorded (a port being typed) is unsaved too.
    bool portEdited() const { return portText != loadedPortText; }
    // True when the password field differs from the password the last
    // showing loaded: an emptied field is unsaved too.
    bool passwordEdited() const { return password != loadedPassword; }

    // What the controls show.
    std::string portText;
    std::string password;
    bool useIPscanning = false;
    bool useBonjour = false;
    bool server = false;
    bool directToServer = false;
    // The scan list being edited, from the last load or the editor's last OK.
    std::string scanRanges;
    std::int32_t scanTimeout = 0;
    std::int32_t scanMaxConnections = 0;

    // Which controls are enabled.
    bool editScanListEnabled() const { return useIPscanning; }
    bool bonjourEnabled() const { return bonjourAvailable; }
    bool serverEnabled() const { return nearbyServer.empty(); }
    bool directToServerEnabled() const { return !server; }

private:
    // The name of a known server other than this node in this machine's
    // subnet; empty when there is none.
    static std::string serverNearby(WindowPeople* node);
    void record(const std::string& key, const Variant& value);

    preferencesEdits& edits;
    scanListEditor editor;
    bool bonjourAvailable;
    // The server that keeps the server box disabled; empty while it is enabled.
    std::string nearbyServer;
    // Whether the settings shown encipher under the password.
    bool encryption = true;
    // The built-in password of a new installation, which every copy holds.
    std::string builtInPassword;
    bool loading = false;
    std::string loadedPortText;
    std::string loadedPassword;
};

} // namespace velloq
