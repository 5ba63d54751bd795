#pragma once
// What the messenger tells its owner, the application: messages arriving,
// envelopes entering, changing and leaving folders, automatic deletions it
// may veto, and network scans starting and ending.
#include "messages/qzenvelope.h"
#include "messages/qzmessage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velloq {

class QZmessengerClient {
public:
    virtual ~QZmessengerClient() = default;
    // A message for this node was accepted; it is stored right after.
    virtual void QZmessengerClientNewMessage(const QZmessageRef& msg, const QZenvelopeRef& envelope) = 0;
    // An automatic deletion by age changed the folder as a whole (0: every folder).
    virtual void QZmessengerClientFolderChanged(std::int32_t folderID) { (void)folderID; }
    // The envelope's status changed.
    virtual void QZmessengerClientMessageChanged(const QZenvelopeRef& envelope) = 0;
    virtual void QZmessengerClientMessageAddedToFolder(const QZenvelopeRef& envelope) = 0;
    virtual void QZmessengerClientMessageDeletedFromFolder(const std::string& messageID, std::int32_t folderID) = 0;
    // Asked before an automatic deletion by age; true cancels it. Left
    // alone, automatic deletions always go ahead.
    virtual bool QZmessengerClientCancelAutoDelete(const std::vector<std::string>& ids)
    {
        (void)ids;
        return false;
    }
    virtual void QZmessengerClientNetworkScanFinished() = 0;
    virtual void QZmessengerClientNetworkScanStarting() = 0;
    // Told before the envelope takes newStatus.
    virtual void QZmessengerClientChangingMessageStatus(const QZenvelopeRef& envelope, const std::string& newStatus)
    {
        (void)envelope;
        (void)newStatus;
    }
    // True once the program is on its quit road, where nothing new is sent.
    virtual bool QZmessengerClientQuitting() const { return false; }
    // A peer's message was refused because the data folder's disk keeps less
    // than the store's reserve free (freeBytes): told at each such refusal,
    // however often its sender knocks, as the message came (its sender
    // unchecked).
    virtual void QZmessengerClientRefusedBelowReserve(const QZmessageRef& msg, std::uint64_t freeBytes)
    {
        (void)msg;
        (void)freeBytes;
    }
    // A delivery of mail to name failed with error (a send's result): told at
    // every failure.
    virtual void QZmessengerClientDeliveryFailed(const std::string& name, const std::string& error)
    {
        (void)name;
        (void)error;
    }
};

} // namespace velloq
