/*
 * Sweeps the attachments folder by comparing its file names with the bundle names that stored
 * messages give. The folder is listed first and the messages are read second, so an item that
 * appears while the messages are being read is not in the list and stays. Whatever was listed and
 * is named by no message read is then deleted.
 */
#include "messenger/attachmentscleanup.h"

#include "foundation/fileutilities.h"
#include "foundation/qzstuff.h"
#include "messages/messagekeys.h"
#include "messenger/mailstore.h"
#include "platform/threads.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace velloq {
namespace {

// The file name of the bundle a message names under key, if it names one.
void addBundleName(QZmessage& msg, const char* key, std::set<std::string>& names)
{
    if (const auto bundle = msg.get(key).objectAs<FolderItem>())
        names.insert(bundle->name());
}

} // namespace

void cleanAttachmentsFolder(MailStore& store)
{
    const FolderItem& folder = store.attachmentsFolder();
    std::vector<std::string> items;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder.path(), ec), end; !ec && it != end; it.increment(ec))
        items.push_back(it->path().filename().string());
    // An empty or unreadable folder ends here, which spares reading every message.
    if (items.empty())
        return;
    // Only messages whose envelope counts enclosures carry a bundle.
    std::set<std::string> kept;
    std::vector<std::string> ids;
    store.messages()->keysAsStringList(ids);
    for (const std::string& id : ids) {
        const auto envelope = store.envelopes()->get(id).objectAs<QZenvelope>();
        // Only a negative count skips a message; one without an envelope is read, since a name
        // missed here costs its bundle.
        if (envelope && envelope->enclosures < 0)
            continue;
        if (const QZmessageRef msg = store.messages()->getM(id)) {
            addBundleName(*msg, messageKey::encs, kept);
            addBundleName(*msg, messageKey::encsMac, kept);
        }
        yieldToOtherThreads();
    }
    for (const std::string& name : items) {
        if (kept.contains(name))
            continue;
        const FolderItem item = folder.child(name);
        fileUtilities::fileUtilsFullDelete(item);
        // Success is judged by whether the item is gone.
        if (item.exists())
            QZstuff::QZNlog(store.log(), 3, "QZmessenger",
                            "cannot clean the attachments folder of " + item.path().string());
    }
}

} // namespace velloq
