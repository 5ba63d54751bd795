#pragma once
// The name the welcome window proposes. A name on the network may hold only
// unaccented letters, digits, blanks, full stops, apostrophes and hyphens
// (the name check refuses the comma the character test would let through),
// so the system's long name of the user is cleaned to pass before it is
// proposed.
#include <string>

namespace velloq::welcomeName {

// name with accents taken off letters, every other character that a name may
// not hold turned into a blank, runs of blanks made one, the ends trimmed,
// and cut to the longest name there may be. Empty when nothing is left.
std::string cleaned(const std::string& name);

} // namespace velloq::welcomeName
