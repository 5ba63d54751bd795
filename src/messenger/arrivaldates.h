#pragma once
// How old a message that came under the network key may be when it arrives,
// so that a recording played back later never opens as a message. An honest
// message waits at its sender for at most one delivery period from its date
// (from its send date, when it was deferred), then at each server it passes
// for at most one period of the server's own, counted from receipt; a server
// hands it on only within the hop limit, so it passes at most that many
// servers and one more. Two nodes' clocks may differ by up to clockAllowance:
// a message is refused when its date lies beyond that bound in the past, or
// more than the allowance ahead. The record of arrivals keeps each message
// for as long (arrivals.h), so that whatever it forgot is refused by date.
#include "messages/qzmessage.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velloq::arrivalDates {

// Seconds by which the clocks of two honest nodes may differ: a day, which
// covers a clock set to local time as if it were universal time.
inline constexpr double clockAllowance = 86'400;
inline constexpr const char* refusalUndated = "the message carries no date";
inline constexpr const char* refusalTooOld = "the message is older than any delivery keeps one";
inline constexpr const char* refusalAhead = "the message is dated ahead of this node's clock";

// The oldest an honest message can be on arrival, the clocks' allowance
// included, where no delivery period is longer than longestPeriod and
// servers hand a message on within maxHops hops.
double oldestHonestAge(double longestPeriod, std::int32_t maxHops);
// The date the message's "date" says; none when it is no number.
std::optional<double> writtenDate(QZmessage& msg);
// The date the message carries: the later of its "date" and its send date
// "Mdelay"; none when its "date" is no number.
std::optional<double> carriedDate(QZmessage& msg);
// Why a message dated date is refused at now, where oldestAge is the
// bound; empty when it is not.
std::string whyDateIsRefused(std::optional<double> date, double now, double oldestAge);

} // namespace velloq::arrivalDates
