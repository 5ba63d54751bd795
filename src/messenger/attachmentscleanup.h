#pragma once
// The clean-up of the node's attachments folder at start-up and at quit.
namespace velloq {

class MailStore;

// Deletes every item of the store's attachments folder except the bundles
// that stored messages name: the bundles of mail that is still to be sent
// must stay. An item that cannot be deleted is logged and left.
void cleanAttachmentsFolder(MailStore& store);

} // namespace velloq
