#pragma once
// Who finds a person anew when the node looks for them (PeerPresence::
// lookFor): discovery, which resolves the person's DNS-SD service again.
// What it finds comes back as any announcement does: a ping to the address
// it names, whose answer the move rule decides.
#include <string>

namespace velloq {

class PersonSeeker {
public:
    virtual void seek(const std::string& name) = 0;

protected:
    ~PersonSeeker() = default;
};

} // namespace velloq
