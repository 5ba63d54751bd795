#include "settings/oxnetworking.h"

#include "foundation/exceptionreporter.h"
#include "foundation/listutilities.h"
#include "settings/ipscanrange.h"

#include "platform/exceptions.h"
#include "platform/threads.h"

namespace velloq {
namespace {

hashRef defaultTable()
{
    auto defaults = std::make_shared<aHash>();
    OXnetworking::getDefaults(*defaults);
    return defaults;
}

} // namespace

OXnetworking::OXnetworking(FolderItemRef dataFolder) : preferences(std::move(dataFolder), defaultTable(), "networking", "prefs", "")
{
}

void OXnetworking::getDefaults(hash& defaults)
{
    betaStuff::reporting("OXnetworking.getDefaults", [&] {
        defaults.set("server", false);
        defaults.set("GetDestsFromNodeAtIP", "");
        defaults.set("GetDestsFromNodeAtIPActive", false);
        defaults.set("IPscanningActive", false);
        defaults.set("IPscanningRangeList", "");
        defaults.set("IPscanningMaxConnections", std::int32_t(50));
        defaults.set("IPscanningTimeout", std::int32_t(2));
        defaults.set("listenPort", std::int32_t(3548));
        defaults.set("useRendezvous", false);
        defaults.set("useUDPscan", true);
        defaults.set("netPass", "tulipbox");
        defaults.set("useEncryption", true);
        defaults.set("useCompression", true);
        defaults.set("routing", "");
        defaults.set("maxHops", std::int32_t(5));
        defaults.set("directToServer", false);
        defaults.set("serverAutoDelete", true);
        defaults.set("scheduleScan", false);
    });
}

listRef OXnetworking::getIPscanningRanges()
{
    return betaStuff::reporting("OXnetworking.getIPscanningRanges1", [&]() -> listRef {
        return getIPscanningRanges(get("IPscanningRangeList").textValue());
    });
}

listRef OXnetworking::getIPscanningRanges(const std::string& rangeList)
{
    return betaStuff::reporting("OXnetworking.getIPscanningRanges2", [&]() -> listRef {
        if (rangeList.empty())
            return nullptr;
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
    });
}

DictionaryRef OXnetworking::getScanningRangesIPlist()
{
    return betaStuff::reporting("OXnetworking.getScanningRangesIPlist", [&]() -> DictionaryRef {
        const listRef ranges = getIPscanningRanges();
        if (!ranges)
            return nullptr;
        auto addresses = std::make_shared<Dictionary>();
        const int count = ranges->len();
        for (int i = 0; i < count; ++i) {
            const auto range = ranges->get(i).objectAs<IPscanRange>();
            if (range && range->active) {
                for (std::int32_t n = range->ipstart; n <= range->ipend; ++n) {
                    const std::string address = range->prefix + std::to_string(n);
                    if (!addresses->hasKey(address))
                        addresses->setValue(address, addresses->count());
                    yieldToOtherThreads();
                }
            }
            yieldToOtherThreads();
        }
        return addresses;
    });
}

} // namespace velloq
