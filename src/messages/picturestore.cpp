#include "messages/picturestore.h"

#include "messages/fileiconutilities.h"
#include "platform/text.h"

#include <algorithm>
#include <utility>

namespace velloq {

PictureStore::Picture PictureStore::picture(const std::string& encodedIcon)
{
    const std::string key = text::fold(encodedIcon);
    if (auto found = pictures.find(key); found != pictures.end())
        if (Picture held = found->second.lock())
            return held;
    // Decoding yields: another call may store the same text meanwhile, and
    // the picture stored first is the one every holder shares.
    auto decoded = std::make_shared<const QImage>(fileIconUtilities::decodeIcon(encodedIcon));
    std::weak_ptr<const QImage>& entry = pictures[key];
    if (Picture held = entry.lock())
        return held;
    entry = decoded;
    if (pictures.size() >= sweepAtSize)
        sweep();
    return decoded;
}

std::size_t PictureStore::heldCount() const
{
    return static_cast<std::size_t>(
        std::count_if(pictures.begin(), pictures.end(), [](const auto& entry) { return !entry.second.expired(); }));
}

void PictureStore::sweep()
{
    for (auto entry = pictures.begin(); entry != pictures.end();)
        entry = entry->second.expired() ? pictures.erase(entry) : std::next(entry);
    sweepAtSize = std::max(minimumSweepSize, 2 * pictures.size());
}

} // namespace velloq
