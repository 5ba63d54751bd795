/*
 * Checks and reads the keys that steer a message's forwarding: the hop count, the forward plan and
 * the trail of nodes passed. whyKeysAreRefused judges the whole message and answers the first
 * reason found, or the empty text when there is none. readPlan is lenient instead: it drops and
 * logs single servers or names that fail the name check and keeps the rest. The length limits are
 * applied in whyKeysAreRefused alone.
 */
#include "messages/forwardingkeys.h"

#include "foundation/qzstuff.h"
#include "foundation/stringutilities.h"
#include "messages/messagekeys.h"
#include "messages/messagevalues.h"
#include "messages/namecheck.h"

#include <cmath>
#include <limits>

namespace velloq::forwardingKeys {
namespace {

// The names of one entry that pass the name check, joined by ";" again.
std::string checkedNames(logger* log, const std::string& names, const std::string& server, const std::string& logSource)
{
    // "a;b;" is cut at 0 and 2; start then equals the size and the loop ends, so a closing ";"
    // adds no empty name.
    std::string kept;
    std::size_t start = 0;
    while (start < names.size()) {
        std::size_t end = names.find(';', start);
        if (end == std::string::npos)
            end = names.size();
        const std::string name = names.substr(start, end - start);
        if (const std::string why = nameCheck::whyNameIsRefused(name); why.empty())
            kept += (kept.empty() ? "" : ";") + name;
        else
            QZstuff::QZNlog(log, 3, logSource, "the plan for server " + server + " leaves out a name: " + why);
        start = end + 1;
    }
    return kept;
}

} // namespace

// hops is written only when the answer is valid.
HopCount readHopCount(QZmessage& msg, std::int32_t& hops)
{
    if (!msg.defined(messageKey::hopCount))
        return HopCount::absent;
    double number = 0;
    // The range is tested before the cast below, which could not hold a larger number.
    // Not-a-number passes both range tests but differs from its own floor, so it is malformed like
    // 3.5.
    if (!messageValueAsNumber(msg.get(messageKey::hopCount), number) || number < 0
        || number > std::numeric_limits<std::int32_t>::max() || number != std::floor(number))
        return HopCount::malformed;
    // A text must be the number alone: "3x" is no count.
    if (const Variant value = msg.get(messageKey::hopCount); value.isText()) {
        const std::string digits = value.textValue();
        // The largest count, 2147483647, has ten digits. "+3" and "3.0" are refused although their
        // value is whole.
        if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos)
            return HopCount::malformed;
    }
    hops = static_cast<std::int32_t>(number);
    return HopCount::valid;
}

std::string whyKeysAreRefused(QZmessage& msg)
{
    std::int32_t hops = 0;
    // An absent count is accepted; the number itself is not used here.
    if (readHopCount(msg, hops) == HopCount::malformed)
        return "the hop count is no whole number from 0 up";
    for (const auto& [key, limit] :
         {std::pair{messageKey::forward, maxForwardLength}, std::pair{messageKey::Mreceived, maxReceivedLength}}) {
        if (!msg.defined(key))
            continue;
        // The type is settled first, so the length and the trail below are read from texts only.
        if (!msg.get(key).isText())
            return std::string("\"") + key + "\" is no text";
        if (msg.get(key).textValue().size() > limit)
            return std::string("\"") + key + "\" is longer than " + std::to_string(limit) + " bytes";
    }
    // The trail holds the names of the nodes a message passed.
    if (msg.defined(messageKey::Mreceived)) {
        const std::string trail = msg.get(messageKey::Mreceived).textValue();
        // With <= the empty piece after a closing ";" is visited too; empty names are skipped, so
        // "a;;b" is judged by a and b alone.
        for (std::size_t start = 0; start <= trail.size();) {
            std::size_t end = trail.find(';', start);
            if (end == std::string::npos)
                end = trail.size();
            const std::string name = trail.substr(start, end - start);
            if (const std::string why = nameCheck::whyNameIsRefused(name); !name.empty() && !why.empty())
                return "\"Mreceived\" holds what is no name: " + why;
            start = end + 1;
        }
    }
    return {};
}

DictionaryRef readPlan(logger* log, const std::string& forwardText, const std::string& logSource)
{
    // "s:a;b/t:c" gives s the names "a;b" and t the name "c"; an entry without ":" is gone after
    // this step, with no log line.
    const DictionaryRef read = stringUtilities::splitToDictionary(forwardText, ":", "/");
    auto plan = std::make_shared<Dictionary>();
    for (int i = 0; i < read->count(); ++i) {
        const std::string server = read->key(i).textValue();
        if (const std::string why = nameCheck::whyNameIsRefused(server); !why.empty()) {
            QZstuff::QZNlog(log, 3, logSource, "a plan entry is left out: " + why);
            continue;
        }
        // A server whose names were all refused stays in the plan with an empty text.
        plan->setValue(server, checkedNames(log, read->valueAt(i).textValue(), server, logSource));
    }
    return plan;
}

} // namespace velloq::forwardingKeys
