// Reading property lists that another program wrote: the files here are made
// by libplist itself, in its XML and its binary form.
#include "foundation/list.h"
#include "foundation/plistfile.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "support/casenames.h"
#include "support/scratchfolder.h"

#include <plist/plist.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace velloq {
namespace {

using testing::ScratchFolder;

using PlistRef = std::unique_ptr<void, decltype(&plist_free)>;

// The shape of the firewall settings: a state flag and a dictionary of
// services, each with an enable flag and a list of ports; plus one value of
// every other kind.
PlistRef makeSettings()
{
    // Each set or append hands the child over to its container, so the root owns the whole tree
    // and freeing it frees everything. A child must not be freed on its own.
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "state", plist_new_bool(1));
    plist_t services = plist_new_dict();
    plist_t ssh = plist_new_dict();
    plist_dict_set_item(ssh, "enable", plist_new_uint(1));
    plist_t ports = plist_new_array();
    plist_array_append_item(ports, plist_new_uint(22));
    plist_array_append_item(ports, plist_new_uint(3548));
    plist_dict_set_item(ssh, "port", ports);
    plist_dict_set_item(services, "ssh", ssh);
    plist_dict_set_item(root, "firewall", services);
    plist_dict_set_item(root, "name", plist_new_string("Grüße"));
    plist_dict_set_item(root, "ratio", plist_new_real(2.5));
    plist_dict_set_item(root, "off", plist_new_bool(0));
    // A date and raw data are kinds the reader has no value for; the tests expect nil for them.
    plist_dict_set_item(root, "stamp", plist_new_date(1000, 0));
    plist_dict_set_item(root, "blob", plist_new_data("\x01\x02", 2));
    return PlistRef(root, &plist_free);
}

enum class Format { Xml, Binary };

const char* formatName(Format format)
{
    return format == Format::Xml ? "Xml" : "Binary";
}

// GoogleTest finds this function by the parameter's type, so a failure shows the name of the
// format and not a bare number.
void PrintTo(Format format, std::ostream* os)
{
    *os << formatName(format);
}

std::string encode(plist_t root, Format format)
{
    char* bytes = nullptr;
    std::uint32_t length = 0;
    if (format == Format::Xml)
        plist_to_xml(root, &bytes, &length);
    else
        plist_to_bin(root, &bytes, &length);
    // The length is passed along because the binary form can hold zero bytes, at which a plain C
    // string would end.
    std::string result(bytes, length);
    // The buffer belongs to the caller and comes from malloc, so it is freed here, after the
    // string has taken its copy.
    std::free(bytes);
    return result;
}

class PlistFormats : public ::testing::TestWithParam<Format> {
protected:
    ScratchFolder scratch;
};

TEST_P(PlistFormats, ConvertsEveryKindOfValue)
{
    const auto path = scratch / "firewall.plist";
    // The tree is a temporary that lives until the end of this statement, which is long enough for
    // encode to finish with it.
    writeFileAtomically(path, encode(makeSettings().get(), GetParam()));

    plistFile file{FolderItem(path)};

    // Seven are the keys of the top dictionary alone; nested ones do not count, but the two that
    // read as nil do.
    EXPECT_EQ(file.count(), 7);
    EXPECT_EQ(file.value("State"), Variant(true)) << "keys are found ignoring case";
    EXPECT_EQ(file.value("off"), Variant(false));
    EXPECT_EQ(file.value("name"), Variant("Grüße"));
    EXPECT_EQ(file.value("ratio"), Variant(2.5));
    // An absent key would raise, so nil here means that the key is present and its value has no
    // counterpart.
    EXPECT_TRUE(file.value("stamp").isNil());
    EXPECT_TRUE(file.value("blob").isNil());

    auto services = file.value("firewall").objectAs<Dictionary>();
    ASSERT_TRUE(services);
    auto ssh = services->value("ssh").objectAs<Dictionary>();
    ASSERT_TRUE(ssh);
    // The flag was written as an integer and has to stay one, unlike state, which is a true
    // boolean in the file.
    EXPECT_EQ(ssh->value("enable"), Variant(std::int32_t(1)));
    auto ports = ssh->value("port").objectAs<list>();
    ASSERT_TRUE(ports);
    ASSERT_EQ(ports->len(), 2);
    EXPECT_EQ(ports->get(0), Variant(std::int32_t(22)));
    EXPECT_EQ(ports->get(1), Variant(std::int32_t(3548)));
}

INSTANTIATE_TEST_SUITE_P(Plist, PlistFormats, ::testing::Values(Format::Xml, Format::Binary),
                         testing::caseNamedBy(formatName));

std::string xmlPlist(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

TEST(Plist, IntegersKeepSignAndWideOnesStayExact)
{
    ScratchFolder scratch;
    const auto path = scratch / "numbers.plist";
    // 5000000000 is above 2147483647, the largest 32-bit integer, so it arrives as a double. A
    // double holds whole numbers exactly up to 2 to the power of 53, so nothing is lost.
    writeFileAtomically(path, xmlPlist("<dict><key>neg</key><integer>-7</integer>"
                                       "<key>wide</key><integer>5000000000</integer></dict>"));

    plistFile file{FolderItem(path)};

    EXPECT_EQ(file.value("neg"), Variant(std::int32_t(-7)));
    EXPECT_EQ(file.value("wide"), Variant(5000000000.0));
}

TEST(Plist, FilesWithoutATopDictionaryReadEmpty)
{
    ScratchFolder scratch;
    // A missing file counts as an empty list of settings and raises nothing.
    EXPECT_EQ(plistFile(FolderItem(scratch / "missing.plist")).count(), 0);

    // Both bodies are valid property lists, but an array or a string at the top has no keys to
    // offer.
    for (const char* body : {"<array><string>a</string></array>", "<string>just text</string>"}) {
        const auto path = scratch / "other.plist";
        writeFileAtomically(path, xmlPlist(body));
        EXPECT_EQ(plistFile(FolderItem(path)).count(), 0) << body;
    }
}

TEST(Plist, KeysComeInTheFilesOrderAndAbsentKeysRaise)
{
    ScratchFolder scratch;
    const auto path = scratch / "keys.plist";
    // b stands before a, so sorted keys would show up as a wrong order.
    writeFileAtomically(path, xmlPlist("<dict><key>b</key><true/><key>a</key><false/></dict>"));

    plistFile file{FolderItem(path)};

    ASSERT_EQ(file.count(), 2);
    EXPECT_EQ(file.key(0), "b");
    EXPECT_EQ(file.key(1), "a");
    // An unknown name and an index past the end raise different exceptions; with two keys the
    // valid indexes are 0 and 1.
    EXPECT_THROW(file.value("c"), KeyNotFoundException);
    EXPECT_THROW(file.key(2), OutOfBoundsException);
}

TEST(Plist, TextThatIsNoPropertyListRaisesNilObject)
{
    ScratchFolder scratch;
    const auto path = scratch / "broken.plist";
    writeFileAtomically(path, "this is not a property list");

    // The file is read in the constructor, so the error comes from there. Content that does not
    // parse is thus told apart from a missing file, which reads as empty.
    EXPECT_THROW(plistFile{FolderItem(path)}, NilObjectException);
}

} // namespace
} // namespace velloq
