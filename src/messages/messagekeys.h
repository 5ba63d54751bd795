#pragma once
// Every key that some part of the program sets or reads in a message, every
// node message type and every kind of message, in one place. How each value
// travels in the message text (plain text, whole seconds, typed string, file
// pair, catalog text) is up to the message record; the forms noted here are
// what the value holds in the record.
namespace velloq {

namespace messageKey {
// Header pairs, always first and in this order in a message the node makes;
// the receiver reads the first four by position. Plain texts on the wire.
inline constexpr const char* plat = "plat"; // text: platform tag of the sending node
inline constexpr const char* vers = "vers"; // text: version text of the sending node
inline constexpr const char* fromFlags = "fromFlags"; // text: flag letters of the sending node ("s": server)
inline constexpr const char* from = "from"; // text: user name of the sending node
inline constexpr const char* type = "type"; // text: node message type (nodeMessageType)
inline constexpr const char* date = "date"; // double when set, text when read back: creation time, seconds

inline constexpr const char* to = "to"; // text: all recipients joined by ";"
inline constexpr const char* id = "id"; // text: message id, also its key in the store
inline constexpr const char* idorig = "idorig"; // text: the sender's id of a message whose id was replaced on arrival
inline constexpr const char* text = "text"; // text: the message text
inline constexpr const char* encoding = "encoding"; // 32-bit integer: text-encoding code of "text"
inline constexpr const char* attachmentNames = "attachmentNames"; // text: attached top-level item names joined by ", "

// The attachment bundle: the bundle file (a folder item) and its catalog
// (an attachmentsCatalog, whose keys are named in bundle/catalogkeys.h). The
// second pair is read and cleared but never set.
inline constexpr const char* encs = "encs";
inline constexpr const char* encsCat = "encsCat";
inline constexpr const char* encsMac = "encsMac";
inline constexpr const char* encsCatMac = "encsCatMac";

inline constexpr const char* orig = "orig"; // text: user name of the person who first sent the message
inline constexpr const char* OXtype = "OXtype"; // text: kind of message (messageKind)

// Control messages between server nodes.
inline constexpr const char* OXctrlType = "OXctrlType"; // text: controlMessageType
inline constexpr const char* OXreqSettings = "OXreqSettings"; // text: the settings asked for
inline constexpr const char* OXreqSettingsID = "OXreqSettingsID"; // text: request id, echoed in the answer
inline constexpr const char* OXnameList = "OXnameList"; // text: escaped hash text of the destination list
inline constexpr const char* OXprefs = "OXprefs"; // text: escaped hash text of the preferences
inline constexpr const char* OXnet = "OXnet"; // text: escaped hash text of the networking settings
inline constexpr const char* OXnameListMerge = "OXnameList+"; // boolean true: merge the pushed name list
inline constexpr const char* name = "name"; // text: a destination's name ("delName", "chgName", "delname")
inline constexpr const char* nameNew = "nameNew"; // text: the new name of a "chgName" control message

// Return receipts and returned mail.
inline constexpr const char* OXrrID = "OXrrID"; // text: id of the message a return receipt confirms
inline constexpr const char* VLQrrOrigTo = "VLQrrOrigTo"; // text: "to" of a returned message before it was returned
inline constexpr const char* VLQrrDate = "VLQrrDate"; // as "date": "date" of a returned message before it was returned

// Forwarding through server nodes.
inline constexpr const char* hopCount = "hopCount"; // 32-bit integer: forwarding hops so far
inline constexpr const char* forward = "forward"; // text: "server:name;name/server:name"
inline constexpr const char* Mreceived = "Mreceived"; // text: nodes a forwarded message passed through, joined by ";"

// Read by the envelopes; no part of the program sets them on its own messages.
inline constexpr const char* Mdelay = "Mdelay"; // double: send date of a deferred message, seconds
inline constexpr const char* Micon = "Micon"; // text: icon hex text of the message's icon
inline constexpr const char* priority = "priority"; // text: a flag the envelope adds to its flags

// Copy and blind-copy recipients, names joined by ";"; read, never set.
inline constexpr const char* ccDestNames = "ccDestNames";
inline constexpr const char* bccDestNames = "bccDestNames";
} // namespace messageKey

// Values of "type". A message without "type", or with any other value, is refused by the receiver.
namespace nodeMessageType {
inline constexpr const char* msg = "msg"; // a messenger message, handed to the receiver client for "msg"
inline constexpr const char* ping = "ping"; // reachability probe, answered with the hello packet
inline constexpr const char* bye = "bye"; // the sender leaves the network
inline constexpr const char* delname = "delname"; // delete the destination named by "name" as of "date"
} // namespace nodeMessageType

// Values of "OXtype".
namespace messageKind {
inline constexpr const char* file = "file"; // items sent by a user; returnable
inline constexpr const char* message = "message"; // treated like "file"
inline constexpr const char* FileMessage = "FileMessage"; // treated like "file"
inline constexpr const char* mail = "mail";
inline constexpr const char* alert = "alert";
inline constexpr const char* ctrl = "ctrl"; // control message between server nodes
inline constexpr const char* rr = "rr"; // return receipt, carrying "OXrrID"
inline constexpr const char* ret = "ret"; // returned message, addressed back to "orig"
} // namespace messageKind

// Values of "OXctrlType".
namespace controlMessageType {
inline constexpr const char* reqSettings = "reqSettings";
inline constexpr const char* settings = "settings";
inline constexpr const char* settingsAdmin = "settingsAdmin";
inline constexpr const char* delName = "delName";
inline constexpr const char* chgName = "chgName";
} // namespace controlMessageType

} // namespace velloq
