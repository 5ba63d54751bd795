#include "app/commandline.h"

#include "app/startupitemsutils.h"

#include <algorithm>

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
        std::fprintf(err, "velloq: unknown argument \"%s\"\n%s", argument.c_str(), usage);
        return 2;
    }
    return std::nullopt;
}

} // namespace velloq::commandLine
