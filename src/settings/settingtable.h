#pragma once
// The table of a settings file: one row per key with its type, its default,
// who hears a change of it and whether the configured server may set it.
// The defaults, the start-up registration of the key's listeners, the list
// a server may push and the preference tabs' checkboxes all come from it, so
// a new key is one row (and its name in settings/settingkeys.h).
#include "foundation/hash.h"
#include "platform/variant.h"

#include <span>
#include <string>

namespace velloq {

// Who acts on a change of the key: the one object registered for it at
// start-up. Others may read the key when they need it.
enum class settingListener : unsigned char { none, router, scanTimer, sounds };

// Whether the configured server may set the key on its peers.
enum class settingFromServer : bool { never, allowed };

struct settingRow {
    const char* key;
    Variant::Kind type;
    // The value a file lacking the key gets; nullptr: none, the key is
    // stored only once something sets it.
    Variant (*makeDefault)();
    settingListener listener = settingListener::none;
    settingFromServer fromServer = settingFromServer::never;
};

using settingTable = std::span<const settingRow>;

namespace settingTables {
// The row of key (keys ignore case); nullptr when the table has none.
const settingRow* find(settingTable table, const std::string& key);
// True when the table lets the configured server set key.
bool serverMaySet(settingTable table, const std::string& key);
// Sets every key that has a default with it into defaults, in the table's
// order: the order the file is written in.
void putDefaults(settingTable table, hash& defaults);
} // namespace settingTables

} // namespace velloq
