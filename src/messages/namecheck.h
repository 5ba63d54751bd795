#pragma once
// The one check for names of people and servers, made where a name enters
// the program (typed by the user, read from a peer, read from a settings or
// routing text). Names end up inside texts whose fields are separated by TAB,
// CR LF, "%|%", ";" and ",": the recipient list, the stored delivery text,
// the routing and forwarding texts. A name holding one of them would break
// those fields, so such a name is refused.
#include <string>
#include <string_view>

namespace velloq::nameCheck {

// Empty when the name can be used; otherwise why not, as a text for the log
// that names the offending characters (control characters written as \t, \r, \n).
std::string whyNameIsRefused(std::string_view name);

inline bool isAcceptableName(std::string_view name)
{
    return whyNameIsRefused(name).empty();
}

} // namespace velloq::nameCheck
