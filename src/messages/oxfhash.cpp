/*
 * Gives the folder-backed table a factory that makes nothing but messages, so every message read
 * back gets the node's attachments folder and log. getM then fetches through the table and narrows
 * the value to a message.
 */
#include "messages/oxfhash.h"

#include "foundation/qzstuff.h"
#include "platform/text.h"

#include <utility>

namespace velloq {

OXfHash::OXfHash(FolderItemRef folder, FolderItem attachmentsFolder, logger* log)
    : fHash(std::move(folder), "", "", messageMaker(std::move(attachmentsFolder), log))
    , log_(log)
{
}

namespace {

class messageFactory final : public serializableFactory {
public:
    messageFactory(FolderItem attachmentsFolder, logger* log)
        : attachmentsFolder_(std::move(attachmentsFolder))
        , log_(log)
    {
    }
    ObjectRef serializableFactoryNew(const std::string& typeTag) const override
    {
        if (text::equalsIgnoringCase(typeTag, QZmessage::typeTag))
            return std::make_shared<QZmessage>(attachmentsFolder_, log_);
        return nullptr;
    }

private:
    FolderItem attachmentsFolder_;
    logger* log_;
};

} // namespace

serializableFactoryRef messageMaker(FolderItem attachmentsFolder, logger* log)
{
    // The factory owns its copy of the folder but only points to the log, which must outlive it.
    return std::make_shared<messageFactory>(std::move(attachmentsFolder), log);
}

QZmessageRef OXfHash::getM(const std::string& key)
{
    const Variant value = fHash::get(key);
    if (value.isNil())
        return nullptr;
    // A text or an object of another class gives null here and falls through to the log line.
    if (auto message = value.objectAs<QZmessage>())
        return message;
    QZstuff::QZNlog(log_, 3, "OXfHash.getM",
                    "stored item \"" + key + "\" is a " + Variant::kindName(value.kind()) + ", not a message");
    return nullptr;
}

} // namespace velloq
