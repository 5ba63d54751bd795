#pragma once
// Proofs of every kind for the tests that drive the people list's write path
// directly, below the proof checks that make them in the program
// (transport/proofchecks.h).
#include "messages/personproof.h"

#include <string>

namespace velloq {

class TestProofs {
public:
    // What a LAN without a network password writes: anything.
    static PersonProof trusted() { return PersonProof(PersonProof::Kind::trustedLan, {}, {}); }
    static PersonProof of(PersonProof::Kind kind, const std::string& name, const std::string& address)
    {
        return PersonProof(kind, name, address);
    }
};

} // namespace velloq
