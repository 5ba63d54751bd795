/*
 * Checks how file icons travel as text: a 16 by 16 picture becomes 256 pixels of six hex digits,
 * 1536 characters in all, and is decoded back from them. A FileIconSource supplies the raw icon,
 * which is drawn onto transparent white before it is encoded. PictureStore turns such texts into
 * shared pictures and keeps a picture only as long as someone holds it. White plays a double part,
 * as it is read back as transparent.
 */
#include "messages/fileiconutilities.h"
#include "messages/picturestore.h"
#include "platform/exceptions.h"
#include "platform/folderitem.h"
#include "support/repeatedtext.h"
#include "support/testapplication.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace velloq;
using fileIconUtilities::decodeIcon;
using fileIconUtilities::encodeIcon;
using velloq::testing::repeated;

namespace {

TEST(IconHexCodec, EveryPixelIsSixUpperCaseDigits)
{
    QImage picture(16, 16, QImage::Format_RGB32);
    // Red 1 must give "01", since every pixel needs its full six digits for offsets to hold.
    picture.fill(qRgb(1, 171, 255));
    EXPECT_EQ(encodeIcon(picture), repeated("01ABFF", 256));
}

TEST(IconHexCodec, PixelsRunByRowsFromTheTopLeft)
{
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(qRgb(0, 0, 0));
    picture.setPixel(1, 0, qRgb(0x10, 0x20, 0x30));
    picture.setPixel(0, 1, qRgb(0xA0, 0xB0, 0xC0));
    const std::string text = encodeIcon(picture);
    ASSERT_EQ(text.size(), fileIconUtilities::iconHexLength);
    // A pixel starts at 6 * (y * 16 + x): 6 for the second of the first row, 96 for the first of
    // the second row.
    EXPECT_EQ(text.substr(6, 6), "102030");
    EXPECT_EQ(text.substr(6 * 16, 6), "A0B0C0");
}

TEST(IconHexCodec, DecodingThenEncodingGivesTheTextInUpperCase)
{
    std::string text;
    for (int i = 0; i < 256; ++i) {
        // Six digits and the closing NUL. For i = 1 the pixel is "01fe07".
        char pixel[7];
        std::snprintf(pixel, sizeof pixel, "%02x%02x%02x", i, 255 - i, (i * 7) % 256);
        text += pixel;
    }
    std::string upper = text;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(encodeIcon(decodeIcon(text)), upper);
}

TEST(IconHexCodec, ShortOrMalformedTextReadsAsBlack)
{
    // Pixels beyond the end of the text are black, so even an empty text gives a whole picture.
    EXPECT_EQ(encodeIcon(decodeIcon("")), repeated("000000", 256));
    // "1G" reads its one digit, "G1" none.
    EXPECT_EQ(encodeIcon(decodeIcon("1GG1FF")).substr(0, 12), "0100FF000000");
}

TEST(IconHexCodec, WhiteIsTransparentAndStaysWhite)
{
    const QImage picture = decodeIcon(repeated("FFFFFF", 256));
    // Only the alpha is zero; the encoding must still give white, not the black often stored under
    // transparent pixels.
    EXPECT_EQ(qAlpha(picture.pixel(3, 3)), 0);
    EXPECT_EQ(encodeIcon(picture), repeated("FFFFFF", 256));
}

// A null picture is the caller's fault: it rises to the caller's entry.
TEST(IconHexCodec, ANullPictureFailsTheEncoding)
{
    velloq::testing::TestApplication app;
    EXPECT_THROW(encodeIcon(QImage()), NilObjectException);
    EXPECT_TRUE(app.messageBoxes.empty());
}

TEST(PictureStore, EachDistinctTextIsDecodedOnceWhileHeld)
{
    PictureStore store;
    const std::string first = repeated("0A0B0C", 256);
    const std::string second = repeated("0D0E0F", 256);
    const PictureStore::Picture a = store.QZMpictureStore(first);
    // Compares pointers: the same picture is shared, not decoded again. It works because a still
    // holds it.
    EXPECT_EQ(store.QZMpictureStore(first), a);
    std::string lower = first;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(store.QZMpictureStore(lower), a);
    EXPECT_EQ(store.heldCount(), 1u);

    const PictureStore::Picture b = store.QZMpictureStore(second);
    EXPECT_NE(b, a);
    EXPECT_EQ(encodeIcon(*b), second);
    EXPECT_EQ(store.heldCount(), 2u);
}

// Icons of mail that is gone cost nothing: a peer may vary its icon with
// every message, and the pictures of deleted envelopes are let go.
TEST(PictureStore, APictureNobodyHoldsIsLetGo)
{
    PictureStore store;
    const std::string keptText = repeated("010203", 256);
    const PictureStore::Picture kept = store.QZMpictureStore(keptText);
    for (int i = 0; i < 1000; ++i) {
        char prefix[7];
        std::snprintf(prefix, sizeof prefix, "%06X", i);
        // The texts differ in their first pixel, from 000000 to 0003E7. The returned picture is a
        // temporary, so its last holder is gone at the end of this statement.
        EXPECT_TRUE(store.QZMpictureStore(prefix + repeated("FFFFFF", 255)));
    }
    EXPECT_EQ(store.heldCount(), 1u);
    EXPECT_EQ(store.QZMpictureStore(keptText), kept);
    EXPECT_EQ(encodeIcon(*store.QZMpictureStore(repeated("FFFFFF", 256))), repeated("FFFFFF", 256));
}

// Gives one opaque red pixel, one at alpha 128 and the rest transparent, and notes the name of the
// file it was asked about.
class RedSquares : public FileIconSource {
public:
    QImage fileIcon(const FolderItem& file, int size) override
    {
        asked = file.name();
        QImage icon(size, size, QImage::Format_ARGB32);
        icon.fill(qRgba(0, 0, 0, 0));
        icon.setPixel(0, 0, qRgba(255, 0, 0, 255));
        icon.setPixel(1, 0, qRgba(255, 0, 0, 128));
        return icon;
    }
    std::string asked;
};

TEST(FileIcons, IconIsDrawnOnTransparentWhite)
{
    RedSquares source;
    fileIconUtilities::setFileIconSource(&source);
    const QImage small = fileIconUtilities::getFileIconAsPicture(FolderItem("/x/report.pdf"), 1);
    const QImage large = fileIconUtilities::getFileIconAsPicture(FolderItem("/x/report.pdf"), 2);
    // The source is a local object registered by address, so it must be withdrawn before the test
    // ends. The next test also relies on there being none.
    fileIconUtilities::setFileIconSource(nullptr);

    EXPECT_EQ(source.asked, "report.pdf");
    ASSERT_EQ(small.size(), QSize(16, 16));
    EXPECT_EQ(large.size(), QSize(32, 32));
    const std::string text = encodeIcon(small);
    // Half-transparent red over white keeps red at 255, while green and blue fall to 255 - 128 =
    // 127, or 7F.
    EXPECT_EQ(text.substr(0, 12), "FF0000FF7F7F");
    EXPECT_EQ(text.substr(12, 6), "FFFFFF");
    EXPECT_EQ(qAlpha(small.pixel(5, 5)), 0);
    EXPECT_EQ(qAlpha(small.pixel(0, 0)), 255);
}

TEST(FileIcons, OnlyKindsOneAndTwoGiveAPicture)
{
    // An unknown kind gives a null picture, which encodeIcon would refuse, whereas a missing
    // source gives a blank one that can be encoded.
    EXPECT_TRUE(fileIconUtilities::getFileIconAsPicture(FolderItem("/x"), 0).isNull());
    EXPECT_TRUE(fileIconUtilities::getFileIconAsPicture(FolderItem("/x"), 3).isNull());
    // Without an icon source the picture is blank.
    EXPECT_EQ(encodeIcon(fileIconUtilities::getFileIconAsPicture(FolderItem("/x"), 1)), repeated("FFFFFF", 256));
}

} // namespace
