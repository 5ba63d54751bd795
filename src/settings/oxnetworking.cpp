/*
 * Lists the network settings with their kinds, defaults and listeners, and turns the stored scan
 * range text into single addresses. The table is the one source of the defaults: the constructor
 * hands them to the base class, which loads the file and fills the gaps. For a scan, the text
 * becomes IPscanRange objects and these become a dictionary of distinct addresses, worked out anew
 * at each call.
 */
#include "settings/oxnetworking.h"

#include "foundation/listutilities.h"
#include "settings/ipscanrange.h"
#include "settings/settingkeys.h"

#include "platform/exceptions.h"
#include "platform/threads.h"

namespace velloq {
namespace {

// Needs no object, because it runs while the arguments of the base class constructor are made;
// getDefaults is static for the same reason.
hashRef defaultTable()
{
    auto defaults = std::make_shared<aHash>();
    OXnetworking::getDefaults(*defaults);
    return defaults;
}

} // namespace

OXnetworking::OXnetworking(FolderItemRef dataFolder)
    : preferences(std::move(dataFolder), defaultTable(), "networking", "prefs", "")
{
}

settingTable OXnetworking::table()
{
    using enum Variant::Kind;
    using enum settingListener;
    using settingFromServer::allowed;
    // Static, so that the rows outlive the call. A row with nullptr has no default: a missing key
    // stays missing, and the kind of a stored value is not checked when the file is opened.
    static const settingRow rows[] = {
        {settingKey::server, Boolean, [] { return Variant(false); }, router},
        {settingKey::GetDestsFromNodeAtIP, Text, [] { return Variant(""); }},
        {settingKey::GetDestsFromNodeAtIPActive, Boolean, [] { return Variant(false); }},
        {settingKey::IPscanningActive, Boolean, [] { return Variant(false); }, router},
        {settingKey::IPscanningRangeList, Text, [] { return Variant(""); }, router},
        {settingKey::IPscanningMaxConnections, Integer, [] { return Variant(std::int32_t(50)); }},
        {settingKey::IPscanningTimeout, Integer, [] { return Variant(std::int32_t(2)); }},
        {settingKey::listenPort, Integer, [] { return Variant(std::int32_t(3548)); }, router},
        {settingKey::useRendezvous, Boolean, [] { return Variant(false); }, router, allowed},
        {settingKey::useUDPscan, Boolean, [] { return Variant(true); }, router, allowed},
        {settingKey::netPass, Text, [] { return Variant("tulipbox"); }, router},
        {settingKey::useEncryption, Boolean, [] { return Variant(true); }},
        {settingKey::useCompression, Boolean, [] { return Variant(true); }, none, allowed},
        {settingKey::routing, Text, [] { return Variant(""); }, router},
        {settingKey::maxHops, Integer, [] { return Variant(std::int32_t(5)); }, router},
        {settingKey::directToServer, Boolean, [] { return Variant(false); }, router, allowed},
        {settingKey::serverAutoDelete, Boolean, [] { return Variant(true); }, none, allowed},
        {settingKey::scheduleScan, Boolean, [] { return Variant(false); }, scanTimer},
        {settingKey::scheduleScanTimelength, Integer, nullptr, scanTimer},
        {settingKey::scheduleScanTimeUnit, Integer, nullptr, scanTimer},
        {settingKey::localAddress, Text, nullptr},
    };
    return rows;
}

void OXnetworking::getDefaults(hash& defaults)
{
    settingTables::putDefaults(table(), defaults);
}

listRef OXnetworking::getIPscanningRanges()
{
    return getIPscanningRanges(get(settingKey::IPscanningRangeList).textValue());
}

listRef OXnetworking::getIPscanningRanges(const std::string& rangeList)
{
    if (rangeList.empty())
        return nullptr;
    // From here on the answer is a list, empty when no piece parses; nil means only that the text
    // was empty.
    auto ranges = std::make_shared<list>();
    const listRef pieces = listUtilities::splitList(rangeList, ",");
    const int count = pieces->len();
    for (int i = 0; i < count; ++i) {
        auto range = std::make_shared<IPscanRange>();
        if (range->unserialize(pieces->get(i).textValue()))
            ranges->push(range);
        yieldToOtherThreads();
    }
    return ranges;
}

DictionaryRef OXnetworking::getScanningRangesIPlist()
{
    const listRef ranges = getIPscanningRanges();
    if (!ranges)
        return nullptr;
    auto addresses = std::make_shared<Dictionary>();
    const int count = ranges->len();
    for (int i = 0; i < count; ++i) {
        const auto range = ranges->get(i).objectAs<IPscanRange>();
        if (range && range->active) {
            // Both ends count, and a start above the end gives nothing. The number is joined
            // straight to the prefix, so "a." with 1 to 3 gives "a.1", "a.2" and "a.3".
            for (std::int32_t n = range->ipstart; n <= range->ipend; ++n) {
                const std::string address = range->prefix + std::to_string(n);
                // The count before the insertion is the next free ordinal. After "a.1" to "a.3"
                // took 0 to 2, a range from 3 to 5 adds only "a.4" as 3 and "a.5" as 4. Without
                // the test "a.3" would be set to 3 as well, and share it with "a.4".
                if (!addresses->hasKey(address))
                    addresses->setValue(address, addresses->count());
                yieldToOtherThreads();
            }
        }
        yieldToOtherThreads();
    }
    return addresses;
}

} // namespace velloq
