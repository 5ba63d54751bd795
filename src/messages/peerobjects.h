#pragma once
// Which kinds of object a peer may send, per message key, in one place.
//
// A typed value names the type of the object it holds, and the reader makes
// an object of any type its maker makes: from a peer, that could be a
// message whose "encs" names another message's bundle in the attachments
// folder, or a settings object holding a path. So a value read from a peer
// holds only the kinds of object that the protocol sends under its key, and
// anything else is dropped, with a log line, before it is made. The table
// of keys is in peerobjects.cpp; code that reads a new key carrying objects
// from peers adds it there.
#include "foundation/hash.h"
#include "foundation/serializable.h"
#include "platform/variant.h"

#include <string>
#include <string_view>

namespace velloq {
class logger;
}

namespace velloq::peerObjects {

// Whether the protocol sends objects of the type tag under the key; both
// compared ignoring case. No key carries objects unless the table says so.
bool mayCarry(std::string_view key, std::string_view typeTag);

// The filter for the readers of typed values: objects that may come under
// key are made, others are refused with a line under logSource in log, the
// log of the node that reads them.
SerializableStuff::ObjectTypeFilter filterFor(logger* log, const std::string& key, const std::string& logSource);

// Reads a typed string that a peer sent under key, a plain value: no object
// is made (the answer is false and out stays nil), and one of a kind not sent
// under key is logged as refused.
bool readTypedString(logger* log, const std::string& key, const std::string& typed, Variant& out,
                     const std::string& logSource);

// Rebuilds a table from the hash text that a peer sent under key (a name
// list, a settings file); as hashStuff.unserializeHash, with each value read
// as readTypedString reads it under key, and each object made by maker (the
// objects of the reading node).
void readHashText(logger* log, const std::string& key, hash& table, const std::string& text,
                  const std::string& logSource, const serializableFactory& maker);

} // namespace velloq::peerObjects
