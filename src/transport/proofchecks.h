#pragma once
// The only makers of a PersonProof (messages/personproof.h), each behind its
// check: a tag made with the network key over this node's own challenge,
// a message that the key opened, a node that requires no password, the
// node's own entry, the user's own act. What holds no proof writes nothing
// of a person under the password.
#include "messages/personproof.h"

#include <optional>
#include <string>
#include <string_view>

namespace velloq {

class ArrivalConnection;
class QZdestinationList;
class QZencryption;
class QZnodeInfo;
struct QZnodeCipher;

class ProofChecks {
public:
    // The proof that no password is asked, for news of name at address; none
    // while the node requires the password. Only the code that has the
    // node's cipher state at hand can ask for it.
    static std::optional<PersonProof> withoutPassword(const QZnodeCipher& cipher, const std::string& name,
                                                      const std::string& address);
    // The node's own entry, under its own name.
    static PersonProof ownRecord(const QZnodeInfo& node, const std::string& address);
    // The user added name at address by hand: the user vouches for whoever
    // answers there under that name, also a peer that gives no proof. Only
    // the user's own act calls it.
    static PersonProof userVouches(const std::string& name, const std::string& address);
    // The user's word, kept with the record: name is on record at address
    // where the user put them.
    static std::optional<PersonProof> vouchedAt(QZdestinationList& people, const std::string& name,
                                                const std::string& address);
    // A ping answer's tag over covered, which names the challenge this node
    // made, name and address: the proof when the key made it.
    static std::optional<PersonProof> pingAnswer(const QZencryption& cipher, const std::string& covered,
                                                 std::string_view tag, const std::string& name,
                                                 const std::string& address);
    // A reply's tag over covered, which names the challenge of this node's
    // mail for name and the address it reached: the proof when the key made it.
    static std::optional<PersonProof> reply(const QZencryption& cipher, const std::string& covered,
                                            std::string_view tag, const std::string& name, const std::string& address);
    // The message of name that conn took opened with the network key.
    static std::optional<PersonProof> openedMessage(const ArrivalConnection& conn, const std::string& name);
    // Whether tag is the one the key makes over covered.
    static bool tagHolds(const QZencryption& cipher, const std::string& covered, std::string_view tag);
};

} // namespace velloq
