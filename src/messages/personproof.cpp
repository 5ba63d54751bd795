/*
 * Decides what a proof permits from its kind and the name and address stored when it was made. One
 * question ties a name to a place, the other needs the name alone.
 */
#include "messages/personproof.h"

#include "platform/text.h"

#include <utility>

namespace velloq {

PersonProof::PersonProof(Kind kind, std::string name, std::string address)
    : kind_(kind)
    , name_(std::move(name))
    , address_(std::move(address))
{
}

bool PersonProof::showsAt(const std::string& name, const std::string& address) const
{
    switch (kind_) {
    case Kind::trustedLan: return true;
    case Kind::ownRecord:
    case Kind::userVouches:
    case Kind::pingAnswer:
    // Names compare ignoring case, addresses exactly: a proof for "Ann" also covers "ANN", but
    // only at the same address.
    case Kind::reply: return text::equalsIgnoringCase(name, name_) && address == address_;
    case Kind::openedMessage: return false;
    }
    return false;
}

bool PersonProof::speaksAs(const std::string& name) const
{
    // An opened message passes here for its own name, although showsAt refuses it at every
    // address.
    return kind_ == Kind::trustedLan || text::equalsIgnoringCase(name, name_);
}

std::string PersonProof::describe() const
{
    switch (kind_) {
    case Kind::trustedLan: return "a LAN without a network password";
    case Kind::ownRecord: return "this node's own entry";
    case Kind::userVouches: return "the user's word for \"" + name_ + "\" at " + address_;
    case Kind::pingAnswer: return "the proven answer of \"" + name_ + "\" at " + address_;
    case Kind::reply: return "the proven reply for \"" + name_ + "\" at " + address_;
    case Kind::openedMessage: return "an enciphered message from \"" + name_ + "\" at " + address_;
    }
    return {};
}

} // namespace velloq
