#pragma once
// The pictures of one node's envelopes: each distinct icon hex text is
// decoded once while some envelope holds its picture, so that a thousand
// envelopes with one icon share one picture. The messenger owns its node's
// store; two nodes in one process never share pictures. A picture lives as
// long as the envelopes that hold it, so icons that peers sent and that
// were deleted since cost nothing.
#include <QImage>

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

namespace velloq {

class PictureStore {
public:
    using Picture = std::shared_ptr<const QImage>;

    // The picture decoded from the text; texts that differ only in letter
    // case give the same picture while one of them is held.
    Picture QZMpictureStore(const std::string& encodedIcon);
    // The number of distinct pictures some holder still holds.
    std::size_t heldCount() const;

private:
    // Drops the entries whose picture nobody holds, once they may outnumber
    // the held ones.
    void sweep();

    // The case-folded icon hex text -> its picture while it is held.
    std::unordered_map<std::string, std::weak_ptr<const QImage>> pictureStorage;
    std::size_t sweepAtSize = minimumSweepSize;
    static constexpr std::size_t minimumSweepSize = 64;
};

using PictureStoreRef = std::shared_ptr<PictureStore>;

} // namespace velloq
