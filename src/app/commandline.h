#pragma once
// The program's command line, read before anything starts, so that neither
// needs a display: --help and --version are answered and end the program,
// and an argument the program does not take is refused, so that a mistyped
// option never starts a node that joins the network. Qt's own options
// (-platform NAME, -display NAME, ...) are let through, with their values,
// for the Qt application, which takes them out of the arguments once made.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace velloq::commandLine {

// The repair of the message store before it opens (README).
inline constexpr const char* rebuildStore = "--rebuild-store";

// With --help or --version among arguments (the program's name first): the
// answer written to out and the exit status 0; nullopt otherwise.
std::optional<int> answer(const std::vector<std::string>& arguments, std::FILE* out);
// An argument after the program's name that is none of the program's own
// nor of Qt's (an option of Qt's that names a value and has none counts as
// none): it is named on err, with the usage, and the exit status is 2;
// nullopt when every argument is taken.
std::optional<int> refusal(const std::vector<std::string>& arguments, std::FILE* err);

} // namespace velloq::commandLine
