#pragma once
// Who holds another network password, as this run met them: the people
// marked so, and the addresses where another password was met. The marks
// live in memory for the run: they are never stored nor sent. Only the
// people list writes them (qzdestinationlist.h: markOtherPasswordAt, and
// passwordMatchesAt, which takes the person's proof); its readers read them.
#include <cstddef>
#include <set>
#include <string>

namespace velloq {

class DestinationStatusClients;

class OtherPasswordMarks {
public:
    // clients hear a refresh whenever a person's mark comes or goes.
    explicit OtherPasswordMarks(DestinationStatusClients& clients);

    // Whether the person is marked as holding another network password.
    bool usesOtherPassword(const std::string& name) const;
    // Whether another password was met at address and has not matched there since.
    bool metAt(const std::string& address) const;

    // Marks the person, or clears the mark; true when that changed it.
    bool mark(const std::string& name);
    bool clear(const std::string& name);
    // Drops the person's mark, telling nobody: the person left the list.
    void forget(const std::string& name);
    // Notes address; true when it was not noted before and there was room
    // to keep it.
    bool noteAddress(const std::string& address);
    void clearAddress(const std::string& address);

private:
    static constexpr std::size_t maxAddresses = 256;

    DestinationStatusClients& told;
    // Folded names.
    std::set<std::string> names;
    std::set<std::string> addresses;
};

} // namespace velloq
