#pragma once
// Whether the items of a message have room on each disk they will be written
// to, asked before the sender is told they arrived, so that what cannot be
// written is refused and kept by its sender rather than lost after the
// reply. A compressed bundle stored whole is unpacked beside itself, its
// items at their expanded length, and so is a plain one of more than one
// file (a bundle that is one raw file becomes it by a rename); the items
// then go to the auto-save folder of the message's kind, by a rename on the
// same disk and by a copy to another, as do items placed in the files'
// auto-save folder while they arrived. Each disk must hold what it takes
// beside the disk reserve and the receptions under way (receivingroom.h), as
// a placer asks of the disk it writes to.
//
// The kind, and so the folder, comes after the bundle on the wire; the
// catalog comes before it. So before the bundle's first byte, items that fit
// on none of the auto-save folders the message may land in are refused at
// once, rather than once their bundle has crossed the network, at every
// try of the sender.
#include "bundle/attachmentscatalog.h"
#include "messages/qzmessage.h"
#include "platform/folderitem.h"
#include "transport/qzbundleplacer.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velloq {
class logger;
}

namespace velloq::attachmentsStuff {

// Why the items of msg, arrived whole, cannot be written where they will be
// on their way into autoSave (a folder that may not exist yet: the nearest
// one above it that does counts): a text for the log naming the folder, its
// room and what the items take; empty when they fit, or the room cannot be
// told.
std::string landingShortage(QZmessage& msg, const FolderItem& autoSave);

// Before the bundle of msg's catalog arrives: why its items, at their
// expanded length, fit in none of landings (the auto-save folders the
// message may land in, by the same rule); empty when they fit in one, the
// room of one cannot be told, or there are none to look at.
std::string arrivingShortage(const attachmentsCatalog& catalog, const std::vector<FolderItem>& landings);

// The placer of a peer's bundle of length bytes arriving with msg for this
// node's user: makeStreamPlacer's, in the files' auto-save folder
// filesAutoSave. Raises QZreceiveRefused, with the refusal of a message
// without room, when arrivingShortage finds no room in landings for its
// items, logged to log, the receiving node's, and told to noRoom with the
// shortage.
QZbundlePlacerRef placeArrivingBundle(QZmessage& msg, const FolderItem& filesAutoSave,
                                      const std::vector<FolderItem>& landings, std::uint64_t length, logger* log,
                                      const std::function<void(const std::string& shortage)>& noRoom);

} // namespace velloq::attachmentsStuff
