#pragma once
// The one check for names of people and servers, made where a name enters
// the program (typed by the user, read from a peer, read from a settings or
// routing text). Names end up inside texts whose fields are separated by TAB,
// CR LF, "%|%", ";" and ",": the recipient list, the stored delivery text,
// the routing and forwarding texts. A name holding one of them would break
// those fields, so such a name is refused.
#include <cstddef>
#include <string>
#include <string_view>

namespace velloq::nameCheck {

// Empty when the name can be used; otherwise why not, as a text for the log
// that names the offending characters (control characters written as \t, \r, \n).
// The empty name is refused too: the destination list uses it to mean every
// person when it tells its clients of a change.
std::string whyNameIsRefused(std::string_view name);

// A text from outside as a log line shows it: in double quotes, control
// characters escaped, and cut after its first 64 bytes (a peer's text may
// run to megabytes), with its length in bytes then.
std::string quoted(std::string_view text);

inline bool isAcceptableName(std::string_view name)
{
    return whyNameIsRefused(name).empty();
}

// What the user is told about the characters of a name: the set that the
// user's own name may hold, within what this check lets through.
inline constexpr const char* allowedCharacters =
    "A name may hold letters A to Z without accents, digits, blanks, full stops, apostrophes and hyphens.";

// The longest name or field value, in bytes, that a peer may announce.
inline constexpr std::size_t maxPeerFieldLength = 255;

// Empty when a value that a peer announces (a platform tag, a version, node
// flags, a nickname, an address, a data pair of a person's record) may be
// stored; otherwise why not, naming the field as what. A control byte (TAB,
// CR, LF or any other below 0x20, or DEL) would add fields or lines to the
// stored record, and an over-long value would bloat every node's list.
std::string whyFieldIsRefused(std::string_view what, std::string_view value);

// A person's name announced by a peer: the name check, then the field check.
std::string whyPeerNameIsRefused(std::string_view name);

} // namespace velloq::nameCheck
