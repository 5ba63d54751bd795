#pragma once
// The checks of who sent an arriving control message and how, which the
// kinds' rows (ControlMail::whyKindIsRefused) and the handlers' own checks
// of the tables they take are made of. Each answers empty when the message
// passes, otherwise why not, for the log.
#include "messages/personproof.h"
#include "messages/qzmessage.h"

#include <optional>
#include <string>

namespace velloq {

class QZnode;

namespace controlChecks {

// msg came over a peer's connection and its "from" names the node its
// "orig" names.
std::string whyNotSentByItsOrigin(QZmessage& msg);
// msg came over a connection from the node that both its "from" and its
// "orig" name, speaking from the address known for that node before the
// message came.
std::string whyNotFromItsOrigin(QZmessage& msg);
// msg came under the cipher, or the node's network password is not required.
std::string whyNotUnderTheCipher(const QZnode& node, QZmessage& msg);

// What msg's sender weighs in the people list: the key that opened it, a
// LAN without a password, or the node's own word for mail it handed to
// itself; none, with a log line, otherwise.
std::optional<PersonProof> arrivalProof(QZnode& node, QZmessage& msg);

} // namespace controlChecks
} // namespace velloq
