#pragma once
// Every key of the settings files, in one place. The type, the default, who
// hears a change and whether the configured server may set a key stand in
// the table of its file (OXnetworking::table, OXprefs::table,
// VLQuserIdentity::table); the forms noted here are what the value holds.
namespace velloq::settingKey {

// The network settings: the file "networking" in the data folder.
inline constexpr const char* server = "server"; // boolean: this node is a server
inline constexpr const char* GetDestsFromNodeAtIP = "GetDestsFromNodeAtIP"; // text: kept for older versions
inline constexpr const char* GetDestsFromNodeAtIPActive = "GetDestsFromNodeAtIPActive"; // boolean: likewise
inline constexpr const char* IPscanningActive = "IPscanningActive"; // boolean: scan the ranges
inline constexpr const char* IPscanningRangeList = "IPscanningRangeList"; // text: range texts joined by ","
inline constexpr const char* IPscanningMaxConnections = "IPscanningMaxConnections"; // integer: a scan's connections
inline constexpr const char* IPscanningTimeout = "IPscanningTimeout"; // integer: seconds one address may take
inline constexpr const char* listenPort = "listenPort"; // integer: the TCP port the node listens on
inline constexpr const char* useRendezvous = "useRendezvous"; // boolean: announce and browse by DNS-SD
inline constexpr const char* useUDPscan = "useUDPscan"; // boolean: find peers by UDP broadcast
inline constexpr const char* netPass = "netPass"; // text: the network password, never logged
inline constexpr const char* useEncryption = "useEncryption"; // boolean: encipher under the password
inline constexpr const char* useCompression = "useCompression"; // boolean: compress what is sent
inline constexpr const char* routing = "routing"; // text: the routing table
inline constexpr const char* maxHops = "maxHops"; // integer: servers a message may pass
inline constexpr const char* directToServer = "directToServer"; // boolean: send everything through a server
inline constexpr const char* serverAutoDelete = "serverAutoDelete"; // boolean: a server drops delivered mail
inline constexpr const char* scheduleScan = "scheduleScan"; // boolean: scan the network on a schedule
inline constexpr const char* scheduleScanTimelength = "scheduleScanTimelength"; // integer: the schedule's length
inline constexpr const char* scheduleScanTimeUnit = "scheduleScanTimeUnit"; // integer: 0 minutes, 1 hours, 2 days
inline constexpr const char* localAddress = "localAddress"; // text: the one IPv4 address the node listens on

// The user settings: the file "preferences" in the subfolder "Preferences".
inline constexpr const char* File = "File"; // FTreceivingAction: what arriving files do
inline constexpr const char* message = "message"; // FTreceivingAction: arriving messages
inline constexpr const char* filemessage = "filemessage"; // FTreceivingAction: messages with files
inline constexpr const char* sendSoundActive = "sendSoundActive"; // boolean: play the send sound
inline constexpr const char* sendSound = "sendSound"; // text: the send sound's name
inline constexpr const char* sendSoundVolume = "sendSoundVolume"; // integer: its volume, 0 to 100
inline constexpr const char* autoSpell = "autoSpell"; // boolean: check spelling while typing
inline constexpr const char* startupState = "startupState"; // startupItemsState: the login item
inline constexpr const char* quitOptions = "quitOptions"; // integer: 1 asks on quitting, 2 does not
inline constexpr const char* sortlast = "sortlast"; // boolean: sort people by last name
inline constexpr const char* trans = "trans"; // integer: the main window's transparency
inline constexpr const char* hideSpeed = "hideSpeed"; // integer: the main window's parking speed
inline constexpr const char* styleMainWindow = "styleMainWindow"; // TextAttributes: names in the main window
inline constexpr const char* styleSpellError = "styleSpellError"; // TextAttributes: misspelt words
inline constexpr const char* styleWebLink = "styleWebLink"; // TextAttributes: web and mail addresses
inline constexpr const char* onlineColor = "onlineColor"; // colour: people on line
inline constexpr const char* offlineUsers = "offlineUsers"; // colour: people off line
inline constexpr const char* homeColor = "homeColor"; // colour: the main window's home edge
inline constexpr const char* logLevel = "logLevel"; // integer: the log's level of detail
inline constexpr const char* pageSetup = "pageSetup"; // text: the printer's page setup
inline constexpr const char* reloadSounds = "reloadSounds"; // boolean: read the sounds folder again

// The identity: the file "identity" in the data folder.
inline constexpr const char* name = "name"; // text: the user's name on the network

} // namespace velloq::settingKey
