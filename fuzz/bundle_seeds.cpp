// Writes the seed inputs of bundle_fuzz into a folder: catalogs and bundles
// as nodes send them (raw and MacBinary items, a folder, plain and
// compressed), and the compressed bundles peers may make of them: padded
// with empty blocks, cut short, without their trailer, with a checksum that
// does not check, and expanding past their items. The seeds are made afresh
// on every run, so none is kept in the repository.
//
//   bundle_seeds <folder>
#include "bundlefuzzinput.h"
#include "fuzzsupport.h"

#include "attachments/macbinarystream.h"
#include "platform/folderitem.h"
#include "platform/streams.h"
#include "support/gzipmembers.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace velloq::fuzzing {
namespace {

namespace fs = std::filesystem;
using testing::MemberEnd;

struct Item {
    std::string name;
    // Empty for a folder.
    std::string bytes;
    const char* encoding = "none";
    bool folder = false;
};

std::string text(std::size_t size)
{
    std::string bytes;
    for (int line = 0; bytes.size() < size; ++line)
        bytes += "line " + std::to_string(line) + " of a text that shrinks\n";
    bytes.resize(size);
    return bytes;
}

// The catalog of the items laid one after the other, and the bytes they
// make; the second item and those after it lie in the first when it is a
// folder.
std::string catalogOf(const std::vector<Item>& items, bool compressed, std::string& bundle)
{
    std::string catalog = "count." + std::to_string(items.size());
    for (std::size_t index = 0; index < items.size(); ++index) {
        const Item& item = items[index];
        const std::string i = std::to_string(index);
        catalog += ":name" + i + "." + QByteArray::fromStdString(item.name).toBase64().toStdString() + ":created" + i
                   + ".3900000000:modified" + i + ".3900000000";
        if (index > 0 && items.front().folder)
            catalog += ":folderID" + i + ".0";
        if (item.folder) {
            catalog += ":size" + i + ".";
            continue;
        }
        catalog += ":size" + i + "." + std::to_string(item.bytes.size()) + ":offset" + i + "."
                   + std::to_string(bundle.size()) + ":bundle_len" + i + "." + std::to_string(item.bytes.size())
                   + ":encoding" + i + "." + item.encoding;
        bundle += item.bytes;
    }
    return compressed ? catalog + ":compressed.1" : catalog;
}

// A file's MacBinary form, as the plug-in encodes it; empty without the plug-in.
std::string macBinaryOf(const fs::path& folder, const std::string& name, const std::string& bytes)
{
    if (!MacBinaryStream::available())
        return {};
    const fs::path file = folder / name;
    writeFileAtomically(file, bytes, 0644);
    std::string encoded;
    const auto encoder = MacBinaryStream::encoder(FolderItem(file));
    while (encoder && encoder->LastError() == 0 && !encoder->endOfStream())
        encoded += encoder->Encode(32000);
    fs::remove(file);
    return encoded;
}

void writeSeed(const fs::path& folder, const std::string& name, std::uint8_t options, const std::string& catalog,
               const std::string& bundle)
{
    writeFileAtomically(folder / name, writeInput(options, catalog, bundle), 0644);
}

void writeSeeds(const fs::path& folder)
{
    macBinaryPlugin::loadFromInstall(nullptr);
    const std::vector<Item> tree = {
        {"Notes", "", "none", true}, {"a.txt", text(40000)}, {"empty", ""}, {"b.bin", std::string(3000, '\x07')}};
    std::vector<Item> mac = {{"report.txt", text(5000)}};
    if (const std::string encoded = macBinaryOf(folder, "report.txt", text(5000)); !encoded.empty())
        mac = {{"report.txt", encoded, "macbin"}, {"c.txt", text(700)}};

    std::string plain;
    writeSeed(folder, "tree-plain", 0, catalogOf(tree, false, plain), plain);
    std::string expanded;
    const std::string catalog = catalogOf(tree, true, expanded);
    const std::string padding = testing::emptyDynamicBlocks(16);
    struct Form {
        const char* name;
        std::uint8_t options;
        std::string bundle;
    };
    const std::vector<Form> forms = {
        {"tree-whole", 0, testing::paddedMember(expanded, SIZE_MAX).whole()},
        {"tree-whole-cut", 0x85, testing::paddedMember(expanded, SIZE_MAX).whole()},
        {"tree-padded", 9, testing::paddedMember(expanded, 20000, padding, 8).whole()},
        {"tree-no-final-block", 3, testing::paddedMember(expanded, SIZE_MAX, {}, 0, MemberEnd::noFinalBlock).whole()},
        {"tree-no-trailer", 0, testing::paddedMember(expanded, SIZE_MAX, {}, 0, MemberEnd::noTrailer).whole()},
        {"tree-wrong-checksum", 0x81,
         testing::paddedMember(expanded, SIZE_MAX, {}, 0, MemberEnd::wrongChecksum).whole()},
        {"tree-wrong-length", 0, testing::paddedMember(expanded, SIZE_MAX, {}, 0, MemberEnd::wrongLength).whole()},
        {"tree-past-items", 0, testing::paddedMember(expanded + "more", SIZE_MAX).whole()},
    };
    for (const Form& form : forms)
        writeSeed(folder, form.name, form.options, catalog, form.bundle);

    std::string macExpanded;
    const std::string macCatalog = catalogOf(mac, true, macExpanded);
    writeSeed(folder, "macbinary-whole", 0, macCatalog, testing::paddedMember(macExpanded, SIZE_MAX).whole());
    writeSeed(folder, "macbinary-padded", 0, macCatalog,
              testing::paddedMember(macExpanded, macExpanded.size(), padding, 8).whole());
    writeSeed(folder, "macbinary-no-trailer", 0, macCatalog,
              testing::paddedMember(macExpanded, SIZE_MAX, {}, 0, MemberEnd::noTrailer).whole());
}

} // namespace
} // namespace velloq::fuzzing

int main(int argc, char** argv)
{
    return velloq::fuzzing::seedMakerMain(argc, argv, velloq::fuzzing::writeSeeds);
}
