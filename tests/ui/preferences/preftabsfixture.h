#pragma once
// What the preferences tabs' tests share: the three settings files in a
// scratch folder, an application object that records the alerts it is asked
// to show (and answers them with their default button), a node "me" with its
// list of people over scratch files, and the change sets a window keeps.
#include "destinations/qzdestination.h"
#include "destinations/qzdestinationlist.h"
#include "foundation/hash.h"
#include "foundation/logger.h"
#include "foundation/qzstuff.h"
#include "messenger/qznetworking.h"
#include "foundation/recordingapplication.h"
#include "platform/clock.h"
#include "settings/myfactory.h"
#include "settings/oxnetworking.h"
#include "settings/oxprefs.h"
#include "settings/vlquseridentity.h"
#include "settings/welcomeprompt.h"
#include "support/scratchfolder.h"
#include "support/testeditfield.h"
#include "transport/qznode.h"
#include "ui/preferences/preferencestab.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace velloq::testing {

class NamingWelcome : public WelcomePrompt {
public:
    bool init(std::string& name) override
    {
        name = "me";
        return true;
    }
};

class PrefTabsTest : public ::testing::Test {
protected:
    PrefTabsTest() : clock(3'900'000'000.0), scopedClock(clock)
    {
        static const auto factory = myFactory::create();
        log.logLevel = 10;
        log.myEditField = &captured;
        app.log = &log;
        QZstuff::QZNinitializeNetworking(&log);
        prefs = std::make_unique<OXprefs>(folder());
        networking = std::make_unique<OXnetworking>(folder());
        identity = std::make_unique<VLQuserIdentity>(folder(), welcome);
        node.myname = "me";
        node.localAddress = "127.0.0.2";
        app.theNode = &node;
        node.destinations = std::make_shared<QZdestinationList>(file("people"), file("deleted names"), file("notes"), node);
    }
    ~PrefTabsTest() override
    {
        node.destinations.reset();
        QZstuff::QZNinitializeNetworking(nullptr);
    }

    FolderItemRef folder() const { return std::make_shared<FolderItem>(scratch.path()); }
    FolderItemRef file(const std::string& name) const { return std::make_shared<FolderItem>(scratch / name); }

    // A person known at address: on-line (seen by this node) or not.
    void know(const std::string& name, const std::string& address, bool on, const std::string& flags = "")
    {
        node.destinations->addTCPIP(name, address, on, "", "2.0", flags, on);
    }
    QZdestinationRef record(const std::string& name)
    {
        return node.destinations->get(name).objectAs<QZdestination>();
    }

    // The messages of the alerts shown so far, each with its explanation after " / " when it has one.
    std::vector<std::string> alertTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& alert : app.alerts)
            texts.push_back(alert.message + (alert.explanation.empty() ? "" : " / " + alert.explanation));
        return texts;
    }

    // The keys of a change set, in its order.
    static std::vector<std::string> keys(hash& changes)
    {
        std::vector<std::string> all;
        changes.keysAsStringList(all);
        return all;
    }

    RecordingApplication app;
    ScratchFolder scratch;
    ManualClock clock;
    ScopedClock scopedClock;
    TestEditField captured;
    logger log;
    NamingWelcome welcome;
    std::unique_ptr<OXprefs> prefs;
    std::unique_ptr<OXnetworking> networking;
    std::unique_ptr<VLQuserIdentity> identity;
    QZnode node;
    preferencesEdits edits;
    aHash& changesPref = *edits.changes_pref;
    aHash& changesNetworking = *edits.changes_networking;
    aHash& changesIdentity = *edits.changes_identity;
};

} // namespace velloq::testing
