#pragma once
// Who finds a person anew when the node looks for them (PeerPresence::
// lookFor): discovery's server object, which resolves the person's DNS-SD
// service again and says a UDP hello that the nodes who hear it answer with
// a ping. What it finds comes back as any announcement or ping does: the
// move rule decides.
#include <string>

namespace velloq {

class PersonSeeker {
public:
    virtual void seek(const std::string& name) = 0;

protected:
    ~PersonSeeker() = default;
};

} // namespace velloq
