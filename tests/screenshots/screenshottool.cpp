// What scripts/screenshots.sh needs besides the program and the node
// runners: settings prepared as a person leaves them, and the screen grabbed.
//
//   screenshottool prepare --name NAME --address A --port P [--person NAME ADDRESS]...
//       Writes the user settings, the identity (the name, so that no welcome
//       question comes), the networking settings (the node bound to the
//       loopback address A at port P, no UDP, no Bonjour, the password from
//       the environment variable SCREENSHOT_PASSWORD) and the list of people,
//       each known at a loopback address, into the folders that XDG_CONFIG_HOME
//       and XDG_DATA_HOME name. The log level is 5, so that the log tells
//       who came on-line.
//   screenshottool grab FILE.png
//       Saves the whole screen of the display (the root window) as a PNG.
#include "app/storagefolder.h"
#include "destinations/qzdestinationlist.h"
#include "foundation/logger.h"
#include "settings/oxnetworking.h"
#include "settings/oxprefs.h"
#include "settings/vlquseridentity.h"
#include "settings/welcomeprompt.h"
#include "support/testproofs.h"
#include "transport/qznode.h"
#include "transport/qznodeclient.h"
#include "transport/qznodeparameters.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace velloq;

class NameGiven : public WelcomePrompt {
public:
    explicit NameGiven(std::string name)
        : name_(std::move(name))
    {
    }
    bool init(std::string& name) override
    {
        name = name_;
        return true;
    }

private:
    std::string name_;
};

int usage()
{
    std::fprintf(stderr, "usage: screenshottool prepare --name NAME --address A --port P [--person NAME ADDRESS]...\n"
                         "       screenshottool grab FILE.png\n");
    return 2;
}

int prepare(int argc, char** argv)
{
    std::string name, address;
    std::int32_t port = 0;
    std::vector<std::pair<std::string, std::string>> people;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--person" && i + 2 < argc) {
            people.emplace_back(argv[i + 1], argv[i + 2]);
            i += 2;
        } else if (i + 1 < argc && option == "--name") {
            name = argv[++i];
        } else if (i + 1 < argc && option == "--address") {
            address = argv[++i];
        } else if (i + 1 < argc && option == "--port") {
            port = std::atoi(argv[++i]);
        } else {
            return usage();
        }
    }
    const char* password = std::getenv("SCREENSHOT_PASSWORD");
    if (name.empty() || address.empty() || port <= 0 || !password)
        return usage();

    QCoreApplication application(argc, argv);
    logger log;
    const auto storage = storageFolder::getFolderStorage();
    const auto data = storageFolder::getFolderData();
    if (!storage || !data) {
        std::fprintf(stderr, "screenshottool: no settings or data folder\n");
        return 1;
    }
    OXprefs prefs(std::make_shared<FolderItem>(*storage));
    // The log tells who came on-line, which the script waits for.
    prefs.set_("logLevel", std::int32_t(5));
    prefs.save();
    NameGiven welcome(name);
    VLQuserIdentity identity(std::make_shared<FolderItem>(*data), welcome);
    OXnetworking networking(std::make_shared<FolderItem>(*data));
    networking.set_("listenPort", port);
    networking.set_("localAddress", address);
    networking.set_("useUDPscan", false);
    networking.set_("useRendezvous", false);
    networking.set_("netPass", std::string(password));
    networking.save();

    QZnodeParameters parameters(name, "0.1.0");
    parameters.placeFilesIn(*data);
    parameters.port = port;
    parameters.log = &log;
    QZnode node(parameters, nullptr, QZnodeCipher{});
    for (const auto& [person, at] : people)
        node.destinations()->addTCPIP(person, at, false, "", "0.1.0", "", true, TestProofs::trusted());
    node.destinations()->save();
    const bool saved = TestProofs::saveNow(*node.destinations());
    node.close();
    if (!saved) {
        std::fprintf(stderr, "screenshottool: the list of people was not saved\n");
        return 1;
    }
    return 0;
}

int grab(int argc, char** argv)
{
    if (argc != 3)
        return usage();
    QGuiApplication application(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !screen->grabWindow(0).save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "screenshottool: the screen could not be grabbed into %s\n", argv[2]);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "prepare")
        return prepare(argc, argv);
    if (command == "grab")
        return grab(argc, argv);
    return usage();
}
