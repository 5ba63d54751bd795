/*
 * Builds a node from its parameters, keeps its own entry in the destination list in step with its
 * flags, and shuts it down. The constructor ends with an own entry in the list, and flag changes
 * rely on it: they alter the node's flags first, then copy them to that entry. After close() the
 * list pointer is null, so a flag change that alters anything throws.
 */
#include "transport/qznode.h"

#include "destinations/destinationqueries.h"
#include "destinations/qzdestinationlist.h"
#include "foundation/qzstuff.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "transport/proofchecks.h"
#include "transport/qzpingconn.h"

#include <utility>

namespace velloq {

QZnode::QZnode(const QZnodeParameters& parameters, QZnodeClient* client, QZnodeCipher cipher)
    : receiveMemory(parameters.receiveMemoryLimit)
    , nodeCipher(std::move(cipher))
    , bundlePlacing(parameters.bundlePlacing)
    , nodeClient(client)
{
    // Comes before the list is opened, because myname() and localAddress() below return what it
    // sets.
    setParams(parameters);
    if (!parameters.destListFile)
        throw NilObjectException("the node was given no destination list file");
    destList = std::make_shared<QZdestinationList>(parameters.destListFile, parameters.deletedNameFile,
                                                   parameters.privateNotesFile, *this, parameters.moveRecordsFile);
    if (!defined(*destList, myname()))
        destList->setDefault(true);
    // Several nodes on one machine: the own entry names this node's address.
    if (!localAddress().empty())
        destList->setOwnAddress(localAddress(), ProofChecks::ownRecord(*this, localAddress()));
}

QZnode::~QZnode()
{
    // Members go in reverse order of declaration: sends and peers would be gone before
    // addressMoves, so waiting claims must end while both still live.
    addressMoves.close();
}

void QZnode::setParams(const QZnodeParameters& parameters)
{
    setMyname(parameters.myname);
    setPort(parameters.port);
    sends.setParams(parameters);
    links.setToldBitsPerSecond(parameters.linkBitsPerSecond);
    setVersion(parameters.version);
    setAttachmentsFolder(parameters.attachmentsFolder);
    setLocalAddress(parameters.localAddress);
    setLog(parameters.log);
}

void QZnode::close()
{
    // Each aborted send reports its end while the list is still there.
    addressMoves.close();
    sends.clearSendQueue(0);
    // Gives up only the node's share: whoever took destinations() earlier and still holds it keeps
    // the list alive.
    destList.reset();
}

std::shared_ptr<AddressPings::Ping> QZnode::pingForProof(const std::string& address, Ended ended)
{
    const auto ping = sends.ping(address);
    ping->setAnswerToCallerOnly();
    ping->setWhenEnded(std::move(ended));
    return ping;
}

void QZnode::myFlagsSet(const std::string& flag)
{
    if (flag.empty() || QZstuff::QZNhasNodeFlag(myFlags(), flag))
        return;
    setMyFlags(myFlags() + flag);
    setOwnFlags();
}

void QZnode::myFlagsClear(const std::string& flag)
{
    if (!QZstuff::QZNhasNodeFlag(myFlags(), flag))
        return;
    std::string flags = myFlags();
    // The search resumes where it erased, since the rest of the text has moved there: clearing "a"
    // from "abAc" gives "bAc", then "bc".
    for (std::size_t at = text::findIgnoringCase(flags, flag); at != std::string::npos;
         at = text::findIgnoringCase(flags, flag, at))
        flags.erase(at, flag.size());
    setMyFlags(std::move(flags));
    setOwnFlags();
}

void QZnode::setOwnFlags()
{
    if (!destList)
        throw NilObjectException("the node has no destination list to keep its flags");
    if (!defined(*destList, myname()))
        throw NilObjectException("the destination list has no entry for the node's own name " + myname());
    destList->setOwnFlags(myFlags(), ProofChecks::ownRecord(*this, {}));
}

} // namespace velloq
