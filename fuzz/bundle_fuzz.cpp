// Fuzzes the two roads of a received bundle with a catalog and bundle bytes
// as a peer sends them: the placer, which places the items while the bytes
// arrive and expands a compressed bundle as it comes, and the unpacking of a
// bundle stored whole. Beyond crashes and what the sanitizers see, a run
// fails when
//   - a peer's bytes reach the fatal reporter, which would quit the program;
//   - a road makes anything outside the folder it was given;
//   - a road keeps items of a compressed bundle whose gzip member does not
//     end whole where its items end (cut short, altered, or expanding past
//     them): the placer must refuse it, the unpacking must leave none;
//   - a placer dropped, or a placement whose message is gone, leaves
//     anything behind.
// An input costs little: the target passes over one longer than its bounds
// or whose items claim more than a few MiB (bundlefuzzinput.h), and the test
// command gives libFuzzer a time and a memory limit for each input.
#include "bundlefuzzinput.h"
#include "fuzzsupport.h"

#include "attachments/macbinarystream.h"
#include "attachments/streamplacer.h"
#include "attachments/unpacking.h"
#include "bundle/attachmentscatalog.h"
#include "messages/qzmessage.h"
#include "messages/receivedplacement.h"
#include "platform/folderitem.h"
#include "platform/streams.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace velloq::fuzzing {
namespace {

namespace fs = std::filesystem;

void emptyScratchFolder()
{
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(scratchFolder(), ignored))
        fs::remove_all(entry.path(), ignored);
}

bool isEmptyOrGone(const fs::path& folder)
{
    std::error_code ec;
    return !fs::exists(fs::symlink_status(folder, ec)) || fs::is_empty(folder, ec);
}

// The scratch folder holds nothing but the named entries.
void expectOnly(const std::vector<std::string>& names, const char* road)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(scratchFolder(), ec)) {
        const std::string name = entry.path().filename().string();
        if (std::find(names.begin(), names.end(), name) == names.end())
            fail(std::string(road) + " made " + name + " outside its folder");
    }
}

// Where the items of the catalog end in the bundle: after the last file that
// continues it from 0, as both roads walk them; none when the count is no
// count or they claim more than an input may.
std::optional<std::uint64_t> itemsEnd(const attachmentsCatalog& catalog)
{
    const std::optional<std::int64_t> count = attachmentsStuff::receivedItemCount(catalog);
    if (!count)
        return std::nullopt;
    std::uint64_t end = 0;
    std::uint64_t claimed = 0;
    for (std::int64_t index = 0; index < *count; ++index) {
        const std::string i = std::to_string(index);
        const std::optional<std::int64_t> length = catalog.number("bundle_len" + i);
        if (length && *length > 0)
            claimed += static_cast<std::uint64_t>(*length);
        if (claimed > mostClaimed)
            return std::nullopt;
        const std::optional<std::string_view> size = catalog.catalog->find("size" + i);
        if (!size || size->empty())
            continue;
        const std::optional<std::int64_t> offset = catalog.number("offset" + i);
        if (offset && length && *length >= 0 && static_cast<std::uint64_t>(*offset) == end)
            end += static_cast<std::uint64_t>(*length);
    }
    return end;
}

// Whether bundle is a gzip member that ends whole, its checksum and length
// checked, after exactly end expanded bytes.
bool endsWholeAt(std::string_view bundle, std::uint64_t end)
{
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK)
        fail("cannot start inflate");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bundle.data()));
    z.avail_in = static_cast<uInt>(bundle.size());
    std::uint64_t expanded = 0;
    int rc = Z_OK;
    std::vector<unsigned char> out(1 << 16);
    while (rc == Z_OK && expanded <= end) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        rc = inflate(&z, Z_NO_FLUSH);
        expanded += out.size() - z.avail_out;
        if (rc == Z_OK && z.avail_in == 0 && z.avail_out > 0)
            break;
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END && expanded == end;
}

// The bundle cut into pieces of pseudo-random sizes, up to 8 times the seed
// in bytes; one piece for the seed 0.
std::vector<std::string_view> cut(std::string_view bundle, std::uint8_t seed)
{
    std::vector<std::string_view> pieces;
    std::uint32_t state = seed;
    while (!bundle.empty()) {
        state = state * 1103515245u + 12345u;
        const std::size_t size = seed == 0 ? bundle.size() : 1 + (state >> 16) % (8u * seed);
        pieces.push_back(bundle.substr(0, std::min(size, bundle.size())));
        bundle.remove_prefix(pieces.back().size());
    }
    return pieces;
}

// The road that places as the bytes arrive: none when no placer takes the
// bundle, else what failed or the empty text. Whatever it placed goes
// with the placer and the message.
std::optional<std::string> placeAsItArrives(const attachmentsCatalogRef& catalog, const BundleInput& input)
{
    const fs::path autoSave = scratchFolder() / "auto";
    fs::create_directories(autoSave);
    std::optional<std::string> failure;
    {
        QZbundlePlacerRef placer =
            attachmentsStuff::makeStreamPlacer(catalog, FolderItem(autoSave), input.bundle.size(), nullptr);
        if (!placer) {
            if (!isEmptyOrGone(autoSave))
                fail("a bundle that no placer took left something in the auto-save folder");
            return std::nullopt;
        }
        failure.emplace();
        const auto note = [&failure](const std::string& what) {
            if (failure->empty())
                *failure = what;
        };
        std::vector<std::pair<std::uint64_t, QZbundlePlacer::Write>> writes;
        std::uint64_t offset = 0;
        const std::vector<std::string_view> pieces = cut(input.bundle, input.options & cuttingBits);
        for (std::string_view piece : pieces) {
            writes.emplace_back(offset, placer->prepare(piece.size()));
            offset += piece.size();
        }
        const bool reversed = (input.options & reversedBit) != 0;
        for (std::size_t n = 0; n < writes.size(); ++n) {
            const std::size_t i = reversed ? writes.size() - 1 - n : n;
            note(writes[i].second(writes[i].first, pieces[i]));
        }
        if (failure->empty())
            note(placer->written(input.bundle.size()));
        QZmessage message;
        if (failure->empty())
            note(placer->finish(message));
        if (failure->empty() && !message.placed)
            fail("a placer finished and gave the message no placement");
        expectOnly({"auto"}, "the placer");
    }
    if (!isEmptyOrGone(autoSave))
        fail("a placement left something behind once its placer and message were gone");
    return failure;
}

// The road of a bundle stored whole and unpacked: whether the unpack folder
// holds anything afterwards.
bool unpackStored(attachmentsCatalog& catalog, const BundleInput& input)
{
    const fs::path bundle = scratchFolder() / "bundle";
    writeFileAtomically(bundle, std::string(input.bundle), 0600);
    const fs::path unpacked = scratchFolder() / "bundlef";
    attachmentsStuff::detachFilesFromBundle(catalog, FolderItem(bundle), FolderItem(unpacked), nullptr);
    expectOnly({"auto", "bundle", "bundlef"}, "the unpacking");
    return !isEmptyOrGone(unpacked);
}

} // namespace
} // namespace velloq::fuzzing

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    using namespace velloq;
    fuzzing::startRun("velloq-bundle-fuzz");
    // MacBinary items are decoded, as by the program; a build without the
    // plug-in skips them.
    macBinaryPlugin::loadFromInstall(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velloq;
    fuzzing::BundleInput input;
    if (!fuzzing::readInput({reinterpret_cast<const char*>(data), size}, input))
        return -1;
    attachmentsCatalog::Reader reader = QZmessage::catalogReaderForPeer();
    reader.read(input.catalog);
    const attachmentsCatalogRef catalog = reader.finish();
    if (!catalog)
        return 0;
    const std::optional<std::uint64_t> end = fuzzing::itemsEnd(*catalog);
    if (!end)
        return -1;
    const bool compressed = catalog->hasEntry("compressed");
    const bool whole = !compressed || fuzzing::endsWholeAt(input.bundle, *end);

    const std::optional<std::string> placed = fuzzing::placeAsItArrives(catalog, input);
    if (placed && placed->empty() && !whole)
        fuzzing::fail("a placer took a compressed bundle whose gzip member does not end whole where its items do");
    if (fuzzing::unpackStored(*catalog, input) && !whole)
        fuzzing::fail("the unpacking kept items of a compressed bundle whose gzip member does not end whole where "
                      "its items do");
    fuzzing::emptyScratchFolder();
    return 0;
}
