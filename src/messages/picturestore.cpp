/*
 * Shares decoded icons through weak pointers keyed by the folded text, so the map itself keeps no
 * picture alive. Expired entries stay until a sweep, which runs when the map reaches a size
 * threshold.
 */
#include "messages/picturestore.h"

#include "messages/fileiconutilities.h"
#include "platform/text.h"

#include <algorithm>
#include <utility>

namespace velloq {

PictureStore::Picture PictureStore::QZMpictureStore(const std::string& encodedIcon)
{
    const std::string key = text::fold(encodedIcon);
    if (auto found = pictureStorage.find(key); found != pictureStorage.end())
        if (Picture held = found->second.lock())
            return held;
    // Decoding yields: another call may store the same text meanwhile, and
    // the picture stored first is the one every holder shares.
    auto decoded = std::make_shared<const QImage>(fileIconUtilities::decodeIcon(encodedIcon));
    // Also reuses an expired entry, whose lock gives null, so the new picture replaces it.
    std::weak_ptr<const QImage>& entry = pictureStorage[key];
    if (Picture held = entry.lock())
        return held;
    entry = decoded;
    // The entry just stored survives the sweep because decoded still holds its picture.
    if (pictureStorage.size() >= sweepAtSize)
        sweep();
    return decoded;
}

std::size_t PictureStore::heldCount() const
{
    return static_cast<std::size_t>(std::count_if(pictureStorage.begin(), pictureStorage.end(),
                                                  [](const auto& entry) { return !entry.second.expired(); }));
}

void PictureStore::sweep()
{
    for (auto entry = pictureStorage.begin(); entry != pictureStorage.end();)
        entry = entry->second.expired() ? pictureStorage.erase(entry) : std::next(entry);
    // With 50 entries left the next sweep comes at 100; with 10 left, at the minimum of 64.
    sweepAtSize = std::max(minimumSweepSize, 2 * pictureStorage.size());
}

} // namespace velloq
