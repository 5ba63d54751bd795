/*
 * Turns the outcome of a check into a PersonProof whose kind records which check passed. Where a
 * condition can fail, the result is nullopt; ownRecord and userVouches test nothing, so their
 * callers answer for the claim. Ping answers and replies share tagHolds, which makes the tag again
 * over text the caller rebuilt, so that text must match the answering node's byte for byte.
 */
#include "transport/proofchecks.h"

#include "destinations/destinationqueries.h"
#include "destinations/qzdestinationlist.h"
#include "messages/qznodeinfo.h"
#include "transport/arrivalconnection.h"
#include "transport/qzencryption.h"
#include "transport/qznodecipher.h"

#include <sodium.h>

namespace velloq {

std::optional<PersonProof> ProofChecks::withoutPassword(const QZnodeCipher& cipher, const std::string& name,
                                                        const std::string& address)
{
    if (cipher.required)
        return std::nullopt;
    return PersonProof(PersonProof::Kind::trustedLan, name, address);
}

PersonProof ProofChecks::ownRecord(const QZnodeInfo& node, const std::string& address)
{
    return PersonProof(PersonProof::Kind::ownRecord, node.myname(), address);
}

PersonProof ProofChecks::userVouches(const std::string& name, const std::string& address)
{
    return PersonProof(PersonProof::Kind::userVouches, name, address);
}

std::optional<PersonProof> ProofChecks::vouchedAt(QZdestinationList& people, const std::string& name,
                                                  const std::string& address)
{
    // Without the first test, an empty address would match an empty result of the lookup.
    if (address.empty() || vouchedAddress(people, name) != address)
        return std::nullopt;
    return PersonProof(PersonProof::Kind::userVouches, name, address);
}

bool ProofChecks::tagHolds(const QZencryption& cipher, const std::string& covered, std::string_view tag)
{
    const std::string expected = cipher.proof(covered);
    // readAnswer passes an empty tag when its line is absent; the first test keeps that from
    // matching an empty expected one. The sizes must agree before sodium_memcmp, which reads
    // tag.size() bytes from both.
    return !expected.empty() && expected.size() == tag.size()
           && sodium_memcmp(expected.data(), tag.data(), tag.size()) == 0;
}

std::optional<PersonProof> ProofChecks::pingAnswer(const QZencryption& cipher, const std::string& covered,
                                                   std::string_view tag, const std::string& name,
                                                   const std::string& address)
{
    if (!tagHolds(cipher, covered, tag))
        return std::nullopt;
    return PersonProof(PersonProof::Kind::pingAnswer, name, address);
}

// The text from taggedReply holds no name, so name is the caller's word; replyProves passes an
// empty one and uses only whether a proof came.
std::optional<PersonProof> ProofChecks::reply(const QZencryption& cipher, const std::string& covered,
                                              std::string_view tag, const std::string& name, const std::string& address)
{
    if (!tagHolds(cipher, covered, tag))
        return std::nullopt;
    return PersonProof(PersonProof::Kind::reply, name, address);
}

std::optional<PersonProof> ProofChecks::openedMessage(const ArrivalConnection& conn, const std::string& name)
{
    if (!conn.isEnciphered())
        return std::nullopt;
    return PersonProof(PersonProof::Kind::openedMessage, name, conn.peerAddress());
}

} // namespace velloq
