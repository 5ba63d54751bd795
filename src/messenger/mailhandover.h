#pragma once
// Who may hand this node a message in another node's name. A message's
// "orig" is whom undeliverable mail goes back to and whom a rename speaks
// for, and a peer writes it as it likes; so the servers check it where mail
// enters them, and take from each other what they checked:
//  - a node that is no known server hands over only its own mail: its
//    "from" is its "orig";
//  - a known server hands on mail of anybody: a peer whose record carries
//    the server flag, that this node has heard from itself, speaking from
//    the address known for it, and under the cipher while the network
//    password is required.
#include <string>

namespace velloq {

class QZmessage;
class QZnode;

namespace mailHandover {

// Empty when msg came over a connection from a known server; otherwise why not.
std::string whyNotFromAKnownServer(QZnode& node, QZmessage& msg);

// Empty when msg was made here, handed over by its origin itself, or handed
// on by a known server; otherwise why not.
std::string whyOriginIsNotVouchedFor(QZnode& node, QZmessage& msg);

// Whether msg came over a connection from a known server in another's name.
bool handedOnByAServer(QZnode& node, QZmessage& msg);

} // namespace mailHandover
} // namespace velloq
