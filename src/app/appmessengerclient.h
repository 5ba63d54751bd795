#pragma once
// The application as the messenger's client: it hears of network scans
// starting and ending (the scan displays, and Bonjour started after the
// first scan), takes every message for this node's user through
// handleMessageArrival and shows mail that came back undelivered. The store's
// other notices ask nothing of the program, and automatic deletions always
// go ahead.
#include "app/appparts.h"
#include "messenger/qzmessengerclient.h"
#include "messenger/vlqmessengerapp.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velloq {

class Application;

class appMessengerClient : public QZmessengerClient, public VLQmessengerApp {
public:
    // application tells whether the program quits.
    appMessengerClient(appParts& parts, const Application& application);

    void handleMessageArrival(const QZmessageRef& msg) override { parts.arrivals.handleMessageArrival(msg); }
    // The messenger's notice that mail came back undelivered.
    void showDeliveryFailed(const std::string& to, const std::string& sentDate, bool items) override;

    void QZmessengerClientNewMessage(const QZmessageRef& msg, const QZenvelopeRef& envelope) override;
    void QZmessengerClientFolderChanged(std::int32_t folderID) override;
    void QZmessengerClientMessageChanged(const QZenvelopeRef& envelope) override;
    void QZmessengerClientMessageAddedToFolder(const QZenvelopeRef& envelope) override;
    void QZmessengerClientMessageDeletedFromFolder(const std::string& messageID, std::int32_t folderID) override;
    bool QZmessengerClientCancelAutoDelete(const std::vector<std::string>& ids) override;
    void QZmessengerClientNetworkScanFinished() override;
    void QZmessengerClientNetworkScanStarting() override;
    void QZmessengerClientChangingMessageStatus(const QZenvelopeRef& envelope, const std::string& newStatus) override;
    bool QZmessengerClientQuitting() const override;

private:
    appParts& parts;
    const Application& app;
};

} // namespace velloq
