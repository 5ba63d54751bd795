/*
 * Keeps names newest first, one entry per name whatever its case, and filters them by age only on
 * reading.
 */
#include "transport/formernames.h"

#include "platform/text.h"

namespace velloq {

void FormerNames::left(const std::string& name, std::int64_t now)
{
    std::erase_if(left_, [&](const Left& former) { return text::equalsIgnoringCase(former.name, name); });
    left_.push_front({name, now});
    if (left_.size() > maxKept)
        left_.pop_back();
}

std::vector<std::string> FormerNames::withCurrent(const std::string& current, std::int64_t now) const
{
    std::vector<std::string> names{current};
    // A name left at 0 is still listed at 3,600,000 and no longer at 3,600,001.
    for (const Left& former : left_)
        if (now - former.at <= keptMilliseconds && !text::equalsIgnoringCase(former.name, current))
            names.push_back(former.name);
    return names;
}

} // namespace velloq
