#include "app/commandline.h"

#include "app/startupitemsutils.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace velloq::commandLine {
namespace {

constexpr const char* help = "--help";
constexpr const char* version = "--version";

const char* const usage = "Usage: velloq [--rebuild-store] [--started-at-login]\n"
                          "       velloq --help | --version\n"
                          "\n"
                          "Sends files and folders to the people on your local network.\n"
                          "\n"
                          "  --rebuild-store     repair the message store before opening it\n"
                          "  --started-at-login  the desktop started the program at login\n"
                          "  --help              show this and end\n"
                          "  --version           show the version and end\n"
                          "\n"
                          "The standard options of Qt programs, such as -platform NAME, are understood too.\n";

// The Qt application's own options, which it takes out of the arguments
// once it is made: those that name a value take the next argument or one
// after "=", and each may be written with one dash or two.
constexpr std::array<std::string_view, 16> qtOptionsWithValue{
    "platform",    "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "display", "geometry",
    "style",       "stylesheet",         "name",          "title",   "dialogs",
    "fontengine"};
constexpr std::array<std::string_view, 8> qtFlags{"reverse", "widgetcount", "nograb",        "dograb",
                                                  "sync",    "testability", "qmljsdebugger", "darkmode"};

// The option's name without its dashes and any "=value"; empty for an
// argument that is no option.
std::string_view optionName(std::string_view argument)
{
    if (!argument.starts_with('-'))
        return {};
    argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
    return argument.substr(0, argument.find('='));
}

// How many arguments from i on the Qt application takes as its own: 0 for
// none of its options, 2 for an option followed by its value.
std::size_t qtArguments(const std::vector<std::string>& arguments, std::size_t i)
{
    const std::string_view name = optionName(arguments[i]);
    const bool withValue = arguments[i].find('=') != std::string::npos;
    if (std::ranges::find(qtFlags, name) != qtFlags.end())
        return 1;
    if (std::ranges::find(qtOptionsWithValue, name) == qtOptionsWithValue.end())
        return 0;
    if (withValue)
        return 1;
    return i + 1 < arguments.size() ? 2 : 0;
}

// Among the arguments after the program's name.
bool holds(const std::vector<std::string>& arguments, const char* option)
{
    return arguments.size() > 1 && std::find(arguments.begin() + 1, arguments.end(), option) != arguments.end();
}

} // namespace

std::optional<int> answer(const std::vector<std::string>& arguments, std::FILE* out)
{
    if (holds(arguments, help)) {
        std::fputs(usage, out);
        return 0;
    }
    if (holds(arguments, version)) {
        std::fprintf(out, "velloq %s\n", VELLOQ_VERSION);
        return 0;
    }
    return std::nullopt;
}

std::optional<int> refusal(const std::vector<std::string>& arguments, std::FILE* err)
{
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == rebuildStore || argument == startupItemsUtils::startedAtLoginArgument)
            continue;
        if (const std::size_t taken = qtArguments(arguments, i); taken > 0) {
            i += taken - 1;
            continue;
        }
        std::fprintf(err, "velloq: unknown argument \"%s\"\n%s", argument.c_str(), usage);
        return 2;
    }
    return std::nullopt;
}

} // namespace velloq::commandLine
