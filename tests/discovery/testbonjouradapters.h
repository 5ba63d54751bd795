/*
 * Stands in for DNS-SD so that a test can play the network and see what the handler asked for.
 * TestAdapters makes the browser, lookups and registrar, gives the handler ownership and keeps
 * plain pointers or records for the test. The switches are set before the handler makes its
 * objects; afterwards resolve plays a found service and daemonBack a returning daemon.
 */
#pragma once
// The Bonjour handler over adapters of the test's own, which report what the
// test tells them; the browser is the real one, fed with events directly.
#include "discovery/bonjouradapters.h"
#include "discovery/qzbonjourbrowser.h"
#include "discovery/qzbonjourhandler.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velloq::testing::discovery {

// Both answers are fixed when the browser is made, so changing the factory's switches later
// affects only browsers made after that. browse ignores its arguments and reports nothing by
// itself; services appear only through event.
class TestBrowser : public QZbonjourBrowser {
public:
    TestBrowser(QZbonjourHandler& handler, bool starts, bool available)
        : QZbonjourBrowser(handler)
        , starts_(starts)
        , available_(available)
    {
    }
    bool browse(const std::string&, const std::string&) override { return starts_; }
    bool Available() override { return available_; }
    void event(std::uint32_t flags, std::int32_t error, const std::string& name)
    {
        ServiceBrowse(flags, 1, error, name, "_ztr-vlq1._tcp.", "local.");
    }

private:
    bool starts_;
    bool available_;
};

class TestLookup : public bonjourLookup {
public:
    bool getDone() override { return done; }
    void setName(const std::string& newName) override { name = newName; }
    std::string getLabel() override { return {}; }
    // Only notes the service asked for. A true result means the lookup started, not that it has an
    // answer: getDone stays false until the test sets done.
    bool lookup(std::uint32_t, const std::string& serviceName, const std::string&, const std::string&) override
    {
        asked = serviceName;
        return starts;
    }
    std::string getTheIP() override { return ip; }
    std::int32_t getThePort() override { return port; }
    std::string getTheTxtRecord() override { return txt; }
    std::string getName() override { return name; }
    std::uint32_t getTheInterfaceIndex() override { return interfaceIndex; }

    bool starts = true;
    bool done = false;
    std::string asked;
    std::string name;
    std::string ip;
    std::int32_t port = 0;
    std::string txt;
    std::uint32_t interfaceIndex = 0;
};

class TestAdapters : public bonjourAdapterFactory {
public:
    // Writes into the factory, which must therefore outlive it. A registration is kept as name,
    // port and txt with spaces between, so "Una", 5000 and "x" give "Una 5000 x". Registering
    // always succeeds, and closes counts calls of Close, not destructions.
    class Registrar : public bonjourRegistrar {
    public:
        explicit Registrar(TestAdapters& owner)
            : owner_(owner)
        {
        }
        bool register_(const std::string& name, const std::string&, std::int32_t port, const std::string& txt) override
        {
            owner_.registrations.push_back(name + " " + std::to_string(port) + " " + txt);
            return true;
        }
        void Close() override { ++owner_.closes; }
        TestAdapters& owner_;
    };

    std::unique_ptr<bonjourBrowser> makeBrowser(QZbonjourHandler& handler) override
    {
        auto browser = std::make_unique<TestBrowser>(handler, browsesStart, browsersAvailable);
        browsers.push_back(browser.get());
        return browser;
    }
    std::unique_ptr<bonjourLookup> makeLookup(QZbonjourHandler&) override
    {
        auto resolver = std::make_unique<TestLookup>();
        resolver->starts = lookupsStart;
        lookups.push_back(resolver.get());
        return resolver;
    }
    std::unique_ptr<bonjourRegistrar> makeRegistrar(QZbonjourHandler&) override
    {
        return std::make_unique<Registrar>(*this);
    }
    // The daemon is followed while the answer lives; daemonBack tells
    // whoever follows it then.
    class Following : public daemonFollowing {
    public:
        Following(TestAdapters& owner, std::function<void()> whenBack)
            : owner_(owner)
            , back(std::move(whenBack))
        {
            owner_.followers.push_back(this);
        }
        // Dropping the answer is what ends the following, so daemonBack does not reach a follower
        // that has gone.
        ~Following() override { std::erase(owner_.followers, this); }
        TestAdapters& owner_;
        std::function<void()> back;
    };
    std::unique_ptr<daemonFollowing> followDaemon(std::function<void()> back) override
    {
        return std::make_unique<Following>(*this, std::move(back));
    }
    // The last browser reports the service name up, and its resolver has
    // found it at ip and port with txt, through the interface of that index.
    TestLookup& resolve(const std::string& name, const std::string& ip, std::int32_t port, const std::string& txt,
                        std::uint32_t interfaceIndex)
    {
        browsers.back()->event(DNSServiceOperation::flagAdd, 0, name);
        // The event has to come first: the handler is expected to make its resolver while handling
        // it, and back() then finds that one. Without a new resolver this would pick an older one,
        // and an empty list has no back().
        TestLookup& resolver = *lookups.back();
        resolver.ip = ip;
        resolver.port = port;
        resolver.txt = txt;
        resolver.interfaceIndex = interfaceIndex;
        resolver.done = true;
        return resolver;
    }
    void daemonBack()
    {
        // Goes over a copy, because a callback that starts or ends a following changes followers
        // during the loop.
        for (Following* following : std::vector<Following*>(followers))
            following->back();
    }

    bool browsesStart = true;
    // What the browsers answer to Available.
    bool browsersAvailable = true;
    bool lookupsStart = true;
    // Pointers to objects the handler owns. Entries stay after the handler drops the object, so
    // the size counts all ever made, but an entry may be used only while its object lives.
    std::vector<TestBrowser*> browsers;
    std::vector<TestLookup*> lookups;
    std::vector<std::string> registrations;
    int closes = 0;
    std::vector<Following*> followers;
};

} // namespace velloq::testing::discovery
