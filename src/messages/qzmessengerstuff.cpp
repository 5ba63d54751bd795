#include "messages/qzmessengerstuff.h"

#include "messages/fileiconutilities.h"
#include "platform/dictionary.h"

#include <memory>

namespace velloq::QZmessengerStuff {
namespace {

std::unique_ptr<std::vector<QImage>> pictureList;
// icon hex text -> index into pictureList; keys ignore case.
std::unique_ptr<Dictionary> pictureStorage;

} // namespace

std::int32_t QZMpictureStore(const std::string& encodedIcon)
{
    if (!pictureStorage) {
        pictureStorage = std::make_unique<Dictionary>();
        pictureList = std::make_unique<std::vector<QImage>>();
    }
    if (pictureStorage->hasKey(encodedIcon))
        return pictureStorage->value(encodedIcon).integerValue();
    // Decoding yields: another call may store meanwhile, so the index is
    // taken only once the picture is in the list.
    QImage picture = fileIconUtilities::decodeIcon(encodedIcon);
    pictureList->push_back(std::move(picture));
    const auto index = static_cast<std::int32_t>(pictureList->size() - 1);
    pictureStorage->setValue(encodedIcon, index);
    return index;
}

const std::vector<QImage>* QZMpictureList()
{
    return pictureList.get();
}

} // namespace velloq::QZmessengerStuff
