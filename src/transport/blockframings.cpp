#include "transport/blockframings.h"

#include "platform/text.h"

namespace velloq {
namespace {

void note(std::set<std::string>& names, const std::string& name)
{
    if (names.size() < BlockFramings::maxNames)
        names.insert(text::fold(name));
}

} // namespace

bool BlockFramings::takesBound(const std::string& name) const
{
    return !earlierOnly.contains(text::fold(name));
}

void BlockFramings::noteTakesEarlierOnly(const std::string& name)
{
    note(earlierOnly, name);
}

void BlockFramings::noteTakesBound(const std::string& name)
{
    earlierOnly.erase(text::fold(name));
}

void BlockFramings::noteSendsBound(const std::string& name)
{
    note(sendingBound, name);
}

bool BlockFramings::sendsBound(const std::string& name) const
{
    return sendingBound.contains(text::fold(name));
}

} // namespace velloq
