// Whether bytes are a sound, a movie or nothing, by content alone.
#include "app/soundcontent.h"
#include "support/casenames.h"
#include "support/soundfixture.h"

#include <gtest/gtest.h>

namespace velloq {
namespace {

using soundContent::Kind;

struct ContentCase {
    const char* what;
    std::string bytes;
    Kind kind;
};

class SoundContentTest : public ::testing::TestWithParam<ContentCase> {};

TEST_P(SoundContentTest, BytesTellTheKind)
{
    EXPECT_EQ(soundContent::ofBytes(GetParam().bytes), GetParam().kind) << GetParam().what;
}

std::string withBigChunkFirst()
{
    // A chunk whose size runs past the end hides the format: nothing.
    std::string bytes = "RIFF\x10\x00\x00\x00WAVE";
    bytes += std::string("LIST\xff\xff\xff\x7f", 8);
    return bytes;
}

// The words of a row: its test's name, and what a failure shows of it.
std::string contentWords(const ContentCase& c)
{
    return c.what;
}

// NOLINTNEXTLINE(readability-identifier-naming): gtest looks for PrintTo by its name
void PrintTo(const ContentCase& c, std::ostream* os)
{
    *os << contentWords(c);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SoundContentTest,
    ::testing::Values(ContentCase{"integer PCM wave", testing::waveBytes(1), Kind::Sound},
                      ContentCase{"float wave", testing::waveBytes(3), Kind::Sound},
                      ContentCase{"ADPCM wave", testing::waveBytes(2), Kind::Movie},
                      ContentCase{"Ogg", testing::oggBytes(), Kind::Movie},
                      ContentCase{"FLAC", "fLaC" + std::string(10, '\0'), Kind::Movie},
                      ContentCase{"MP3 with a tag", "ID3\x03" + std::string(10, '\0'), Kind::Movie},
                      ContentCase{"MP3 frame", std::string("\xff\xfb\x90\x00", 4), Kind::Movie},
                      ContentCase{"AIFF",
                                  std::string("FORM\0\0\0\x10"
                                              "AIFF",
                                              12),
                                  Kind::Movie},
                      ContentCase{"text", "hello, this is text", Kind::None}, ContentCase{"empty", "", Kind::None},
                      ContentCase{"wave header cut short", testing::waveBytes().substr(0, 20), Kind::None},
                      ContentCase{"oversized chunk", withBigChunkFirst(), Kind::None}),
    testing::caseNamedBy(contentWords));

} // namespace
} // namespace velloq
