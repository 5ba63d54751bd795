/*
 * Checks the text form of values: a tag letter, then the value, with backslashes and CR LF pairs
 * escaped so that a value fits on one line. Writing goes from a Variant to a typed string and then
 * to a line ended by CR LF; reading takes a line off the text and turns it back into a Variant. An
 * object's payload is itself made of such lines and is escaped once more, and reading it needs a
 * factory or registry that makes the object from its tag. The TypedObjects fixture supplies that
 * factory and logs the tags it is asked for, and RisingFailures adds an application that records
 * reports.
 */
#include "foundation/exceptionreporter.h"
#include "foundation/serializable.h"

#include "platform/exceptions.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "support/peakmemory.h"
#include "support/testapplication.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace velloq;

namespace {

// A record of two fields whose payload is their typed-value lines. Its name
// steers the failure paths: "refuse" is not taken back, "explode" raises
// while reading or writing, "cancel" is cancelled by the user.
class TestRecord : public Object, public Serializable {
public:
    // The tag is what type() answers, so a record made by a factory keeps the spelling found in
    // the text.
    explicit TestRecord(std::string tag = "testRecord")
        : tag_(std::move(tag))
    {
    }

    // Writes the name before the count, the order in which unserialize takes them back: "Ann" and
    // 3 give "sAnn", CR LF, "i3", CR LF. The failures are raised before any text is built.
    std::string serialize() override
    {
        if (name == "explode")
            throw TypeMismatchException("cannot write the record");
        if (name == "cancel")
            throw userCancelException();
        return SerializableStuff::serializeToString(name) + SerializableStuff::serializeToString(count);
    }
    // Works on a copy because each read cuts its line off the text. The steering names are checked
    // after the first line, so a payload of "srefuse" alone is enough to reach that path, and
    // neither field has changed by then.
    bool unserialize(const std::string& payload) override
    {
        std::string rest = payload;
        Variant value;
        SerializableStuff::unserializeFromString(rest, value, true);
        if (value == Variant("explode"))
            throw OutOfBoundsException("cannot read the record");
        if (value == Variant("refuse"))
            return false;
        name = value.textValue();
        SerializableStuff::unserializeFromString(rest, value, true);
        count = value.integerValue();
        return true;
    }
    std::string type() const override { return tag_; }

    std::string name;
    std::int32_t count = 0;

private:
    std::string tag_;
};

// An Object that is not Serializable, and so has no typed string.
struct Plain : Object {};

// Writes a value that is expected to have a typed string. The check is not fatal: on failure the
// helper returns "untouched", which then shows up in the caller's comparison.
std::string typed(const Variant& value)
{
    std::string out = "untouched";
    EXPECT_TRUE(SerializableStuff::variantToTypedString(value, out));
    return out;
}

} // namespace

// ---- CRLF escaping ----

struct CrlfCase {
    std::string plain;
    std::string escaped;
};

TEST(CRLFstuff, EncodesAndDecodesByteForByte)
{
    // Only the pair CR LF is escaped; a lone CR or LF stays, so "\r\r\n" keeps its first CR.
    // Backslashes are doubled so that a backslash followed by the letter n in the source cannot be
    // mistaken for an escaped line end. The NUL row needs its explicit length of 8, or the literal
    // would end at the NUL.
    const std::vector<CrlfCase> cases = {
        {"", ""},
        {"Ann", "Ann"},
        {"a\\b", "a\\\\b"},
        {"x\r\ny", "x\\ny"},
        {"x\ry", "x\ry"},
        {"x\ny", "x\ny"},
        {"\r\r\n", "\r\\n"},
        {"\n\r", "\n\r"},
        {"\\start", "\\\\start"},
        {"end\\", "end\\\\"},
        {"\\n", "\\\\n"},
        {"\r\n\r\n", "\\n\\n"},
        {"line\r", "line\r"},
        {"Ärger € \xF0\x9F\x98\x80", "Ärger € \xF0\x9F\x98\x80"},
        {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        const std::string escaped = CRLFstuff::CRLFencoder(c.plain);
        EXPECT_EQ(escaped, c.escaped);
        // This is what lets a CR LF serve as the end of a typed-value line.
        EXPECT_EQ(escaped.find("\r\n"), std::string::npos);
        EXPECT_EQ(CRLFstuff::CRLFdecoder(escaped), c.plain);
    }
}

TEST(CRLFstuff, DecoderLeavesOtherEscapesAlone)
{
    // The decoder reads from left to right: in the first row two backslashes give one, and the
    // third joins the n to give CR LF. A backslash before another character, or at the very end,
    // is kept as it stands.
    const std::vector<CrlfCase> cases = {
        {"\\\r\n", "\\\\\\n"}, // backslash, backslash, backslash, n
        {"\\N", "\\N"},        {"\\x", "\\x"}, {"last\\", "last\\"}, {"\\", "\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.escaped);
        EXPECT_EQ(CRLFstuff::CRLFdecoder(c.escaped), c.plain);
    }
}

TEST(CRLFstuff, LongTextsRoundTripAndLetOtherThreadsRun)
{
    std::string source;
    const char pieces[] = {'a', '\\', '\r', '\n', 'n', '\xC3', '\xA9'};
    // The variety comes from unsigned wrap-around. Until the index first overflows, i * 7 + 3
    // always leaves remainder 3 when divided by 7 and so picks the same piece; after that the
    // remainders vary.
    for (std::size_t i = 0; source.size() < 300 * 1024; i = i * 7 + 3)
        source += pieces[i % sizeof pieces];
    // A separate copy is needed because the second thread below overwrites source.
    const std::string original = source;
    const std::string expected = CRLFstuff::CRLFencoder(original);
    ASSERT_EQ(CRLFstuff::CRLFdecoder(expected), original);

    // While the coder yields, another thread replaces the caller's text; the
    // coder must still read the text it was given.
    std::string encoded;
    bool otherRan = false;
    bool otherRanDuringCoding = false;
    auto coder = CooperativeThread::create([&] {
        // The flag is copied as soon as the encoder returns, so it is true only if the other
        // thread got its turn before the encoding was finished.
        encoded = CRLFstuff::CRLFencoder(source);
        otherRanDuringCoding = otherRan;
    });
    auto other = CooperativeThread::create([&] {
        otherRan = true;
        source = "short";
        // Assigning a shorter text may keep the old buffer; this asks for its release, so an
        // encoder still reading the caller's storage would be noticed.
        source.shrink_to_fit();
    });
    // The coder is started first so that the other thread finds it at work. Both lambdas hold
    // references to locals of this test, so the scheduler must run them to their end before the
    // test returns.
    coder->run();
    other->run();
    Scheduler::instance().runUntilIdle();
    EXPECT_TRUE(otherRanDuringCoding);
    EXPECT_EQ(encoded, expected);
}

// ---- typed strings: writing ----

struct WriteCase {
    Variant value;
    std::string typed;
};

TEST(variantToTypedString, WritesEachKindOfValue)
{
    // Doubles are written as whole numbers, halves rounded away from zero: 2.5 gives 3 and -2.5
    // gives -3. A fraction is therefore lost in writing. -0.4 rounds to zero without keeping its
    // sign, and large values are spelled out in full, never with an exponent.
    const std::vector<WriteCase> cases = {
        {"Ann", "sAnn"},
        {"a\\b", "sa\\\\b"},
        {"x\r\ny", "sx\\ny"},
        {"x\ry", "sx\ry"},
        {"", "s"},
        {3548, "i3548"},
        {-7, "i-7"},
        {0, "i0"},
        {std::numeric_limits<std::int32_t>::min(), "i-2147483648"},
        {86400.0, "f86400"},
        {1.4, "f1"},
        {1.6, "f2"},
        {2.7, "f3"},
        {2.5, "f3"},
        {-2.5, "f-3"},
        {-7.2, "f-7"},
        {0.0, "f0"},
        {-0.4, "f0"},
        {3786825600.0, "f3786825600"},
        {1e15, "f1000000000000000"},
        {-1e20, "f-100000000000000000000"},
        {true, "bt"},
        {false, "bf"},
        {Color{255, 128, 0}, "c255.128.0"},
        {Color{}, "c0.0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(typed(c.value), c.typed);
    }
}

TEST(variantToTypedString, WritesAnObjectAsItsTypeAndEscapedPayload)
{
    // A record whose payload is the one line "sa\\b" CR LF.
    class Location : public Object, public Serializable {
    public:
        std::string serialize() override { return SerializableStuff::serializeToString("a\\b"); }
        bool unserialize(const std::string&) override { return true; }
        std::string type() const override { return "autoSaveState"; }
    };
    // Escaping happens twice. The one backslash of the value becomes two in the payload line and
    // four in the object's text, and the payload's line end becomes a backslash and n, so the
    // whole object still fits on one line.
    EXPECT_EQ(typed(std::make_shared<Location>()), "oautoSaveState.sa\\\\\\\\b\\n");
}

TEST(variantToTypedString, ValuesWithoutATypedStringLeaveTheOutTextAlone)
{
    const std::vector<Variant> values = {
        Variant(),
        std::make_shared<Plain>(),
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        std::nan(""),
    };
    for (const auto& value : values) {
        SCOPED_TRACE(Variant::kindName(value.kind()));
        std::string out = "untouched";
        EXPECT_FALSE(SerializableStuff::variantToTypedString(value, out));
        EXPECT_EQ(out, "untouched");
        // A value that cannot be written still takes up a line, though an empty one, so the lines
        // after it keep their places.
        EXPECT_EQ(SerializableStuff::serializeToString(value), "\r\n");
    }
}

TEST(serializeToString, EndsTheTypedStringWithCRLF)
{
    EXPECT_EQ(SerializableStuff::serializeToString("Ann"), "sAnn\r\n");
    EXPECT_EQ(SerializableStuff::serializeToString("x\r"), "sx\r\r\n");
    EXPECT_EQ(SerializableStuff::serializeToString(5), "i5\r\n");
}

// ---- typed strings: reading ----

struct ReadCase {
    std::string typed;
    Variant value;
};

TEST(typedStringToVariant, ReadsEachTag)
{
    // Tags are accepted in either case. Integers are read as far as their digits go, give 0 when
    // there are none, and stop at the 32-bit limits. Doubles accept a fraction but no exponent, so
    // "f1e5" is 1. A boolean is true only for a single t or T; "btrue" is false. A colour needs
    // exactly three parts, otherwise it is black; an empty part counts as 0 and parts are limited
    // to 0 to 255, so "c300.-5.7" gives 255, 0, 7.
    const std::vector<ReadCase> cases = {
        {"sAnn", "Ann"},
        {"SAnn", "Ann"},
        {"s", ""},
        {"sx\\ny", "x\r\ny"},
        {"sa\\\\b", "a\\b"},
        {"i3548", 3548},
        {"i-7", -7},
        {"I5", 5},
        {"i", 0},
        {"i12abc", 12},
        {"iabc", 0},
        {"i+5", 5},
        {"i1.9", 1},
        {"i99999999999", std::numeric_limits<std::int32_t>::max()},
        {"i-99999999999", std::numeric_limits<std::int32_t>::min()},
        {"f", 0.0},
        {"f86400", 86400.0},
        {"f2.5", 2.5},
        {"f-3", -3.0},
        {"f.5", 0.5},
        {"f1e5", 1.0},
        {"f100000000000000000000", 1e20},
        {"bt", true},
        {"bT", true},
        {"BT", true},
        {"bf", false},
        {"b", false},
        {"bx", false},
        {"btrue", false},
        {"c10.20.30", Color{10, 20, 30}},
        {"c1.2", Color{}},
        {"c1.2.3.4", Color{}},
        {"c", Color{}},
        {"c1..3", Color{1, 0, 3}},
        {"c300.-5.7", Color{255, 0, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Variant out;
        EXPECT_TRUE(SerializableStuff::typedStringToVariant(c.typed, out));
        EXPECT_EQ(out, c.value);
    }
}

TEST(typedStringToVariant, AColourOfManyPointsIsBlackAndCostsNothing)
{
    // A reader that split at every point first would hold millions of pieces.
    const std::string points = "c" + std::string(16 << 20, '.');
    // Starts with three good parts, so a reader that stopped after the third number would wrongly
    // answer 1, 2, 3.
    const std::string digitsAndPoints = "c1.2.3" + std::string(16 << 20, '.');
    // Created after the two texts, whose 32 MiB would otherwise swamp the limit of 4.
    const velloq::testing::PeakGrowth growth;
    for (const std::string* typed : {&points, &digitsAndPoints}) {
        Variant out;
        EXPECT_TRUE(SerializableStuff::typedStringToVariant(*typed, out));
        EXPECT_EQ(out, Variant(Color{}));
    }
    EXPECT_LT(growth.mebibytes(), 4);
}

TEST(typedStringToVariant, UnknownTagsLeaveTheOutValueAlone)
{
    // The last two texts begin with a character of several bytes, which is no tag either. Here the
    // out value is kept, unlike for an object of unknown type, which sets it to nil.
    for (const std::string text : {"", "x12", "\xC3\xA9", "ä"}) {
        SCOPED_TRACE(text);
        Variant out = "kept";
        EXPECT_FALSE(SerializableStuff::typedStringToVariant(text, out));
        EXPECT_EQ(out, Variant("kept"));
    }
}

TEST(typedStringToVariant, EveryWrittenValueReadsBack)
{
    // The doubles are whole numbers on purpose, since writing rounds a fraction away and it could
    // not read back equal.
    const std::vector<Variant> values = {"",    "line\r\nnext\\", -2147483647, 0, 1e15, -86400.0, true,
                                         false, Color{1, 2, 3}};
    for (const auto& value : values) {
        SCOPED_TRACE(value.textValue());
        Variant out;
        EXPECT_TRUE(SerializableStuff::typedStringToVariant(typed(value), out));
        EXPECT_EQ(out, value);
    }
}

// ---- objects and their makers ----

// A factory of a test's own: what it makes is the function's to say.
class madeBy final : public serializableFactory {
public:
    explicit madeBy(std::function<ObjectRef(const std::string&)> make)
        : make_(std::move(make))
    {
    }
    // A null result or an exception from the function goes straight to the reader, which lets a
    // test play an unknown type or a failing factory.
    ObjectRef serializableFactoryNew(const std::string& typeTag) const override { return make_(typeTag); }

private:
    std::function<ObjectRef(const std::string&)> make_;
};

// Shares one record factory and its log among the object tests. The factory's lambda holds the
// fixture's this pointer, taken during construction, which is why the log can grow even through
// the const read method.
class TypedObjects : public ::testing::Test {
protected:
    // Reads text with the records' maker.
    bool read(const std::string& text, Variant& out) const
    {
        return SerializableStuff::typedStringToVariant(text, out, nullptr, &records);
    }

    std::vector<std::string> asked;
    // Makes a test record for "testRecord" as the settings' and the nodes'
    // makers do for their tags: ignoring case, nothing for any other tag.
    const madeBy records{[this](const std::string& tag) -> ObjectRef {
        asked.push_back(tag);
        if (!text::equalsIgnoringCase(tag, "testRecord"))
            return nullptr;
        return std::make_shared<TestRecord>(tag);
    }};
};

TEST_F(TypedObjects, RoundTripThroughTheReadersMaker)
{
    auto record = std::make_shared<TestRecord>();
    // The name holds both a CR LF and a backslash, so it passes through both rounds of escaping
    // and back.
    record->name = "Ann\r\nof \\ here";
    record->count = 42;
    const std::string text = typed(record);

    Variant out;
    EXPECT_TRUE(read(text, out));
    auto back = out.objectAs<TestRecord>();
    ASSERT_NE(back, nullptr);
    // Equal fields alone would not show that reading made a new object; the pointers must differ
    // too.
    EXPECT_NE(back, record);
    EXPECT_EQ(back->name, record->name);
    EXPECT_EQ(back->count, 42);
}

TEST_F(TypedObjects, TheMakerIsAskedForTheTagAsWritten)
{
    Variant out;
    EXPECT_TRUE(read("oTESTRECORD.sAnn\\ni3\\n", out));
    // The reader does not change the tag's case. The object is still made because the fixture's
    // factory ignores case itself.
    EXPECT_EQ(asked, std::vector<std::string>{"TESTRECORD"});
    ASSERT_NE(out.objectAs<TestRecord>(), nullptr);
    EXPECT_EQ(out.objectAs<TestRecord>()->name, "Ann");
}

TEST_F(TypedObjects, ObjectsThatCannotBeMadeOrReadGiveNil)
{
    struct ObjectCase {
        std::string typed;
        bool answer;
    };
    // In all four rows the old value gives way to nil. Only a tag the factory makes nothing of
    // answers false; a missing type or a refused payload still counts as read.
    const std::vector<ObjectCase> cases = {
        {"o", true},
        {"otestRecord", true}, // no "." at all
        {"ounknownType.sAnn\\n", false}, // the maker makes nothing of the tag
        {"otestRecord.srefuse\\n", true}, // the object refused its payload
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Variant out = "kept";
        EXPECT_EQ(read(c.typed, out), c.answer);
        EXPECT_TRUE(out.isNil());
    }
}

// A table of plain values (a list of names, a record of dates) is read
// without a maker: an object in it is never made and reads as one of an
// unknown type, while its plain values read as always.
TEST_F(TypedObjects, AReaderWithoutAMakerMakesNoObject)
{
    const std::string object = "otestRecord.sAnn\\ni3\\n";
    Variant out = "kept";
    EXPECT_FALSE(SerializableStuff::typedStringToVariant(object, out));
    EXPECT_TRUE(out.isNil());
    // An empty registry must behave like no factory at all.
    const SerializableStuff::registry none;
    EXPECT_FALSE(SerializableStuff::typedStringToVariant(object, out, nullptr, &none));

    // The object's line is consumed although nothing is made of it, so the next call finds "sAnn".
    std::string lines = object + "\r\nsAnn\r\n";
    EXPECT_GT(SerializableStuff::unserializeFromString(lines, out, true), 0);
    EXPECT_TRUE(out.isNil());
    EXPECT_GT(SerializableStuff::unserializeFromString(lines, out, true), 0);
    EXPECT_EQ(out, Variant("Ann"));

    aHash table;
    // The text alternates a key line with a value line. The pair whose object cannot be made
    // leaves its key undefined, and "b" still meets its own value.
    hashStuff::unserializeHash(table, "a\r\n" + object + "\r\nb\r\ni5\r\n");
    EXPECT_FALSE(table.defined("a"));
    EXPECT_EQ(table.get("b").integerValue(), 5);
    EXPECT_TRUE(asked.empty());
}

TEST_F(TypedObjects, AFilterDecidesWhichTypesAreMade)
{
    std::vector<std::string> filtered;
    // The filter logs the tags it is asked about, so the test can tell a refusal from a filter
    // that was never consulted.
    const SerializableStuff::ObjectTypeFilter onlyWindows = [&](const std::string& typeTag) {
        filtered.push_back(typeTag);
        return typeTag == "windowState";
    };

    Variant out = "kept";
    EXPECT_FALSE(SerializableStuff::typedStringToVariant("otestRecord.sAnn\\ni3\\n", out, &onlyWindows, &records));
    EXPECT_TRUE(out.isNil());
    EXPECT_TRUE(asked.empty()) << "a refused type is never made";
    // Values that are no objects, and objects without a type, do not ask.
    EXPECT_TRUE(SerializableStuff::typedStringToVariant("sAnn", out, onlyWindows));
    EXPECT_TRUE(SerializableStuff::typedStringToVariant("onoType", out, onlyWindows));
    // Three texts were read but only the first held an object with a type.
    EXPECT_EQ(filtered, std::vector<std::string>{"testRecord"});

    aHash table;
    hashStuff::unserializeHashMaking(table, "a\r\notestRecord.sAnn\\ni3\\n\r\nb\r\ni5\r\n", &records, &onlyWindows);
    EXPECT_FALSE(table.defined("a"));
    EXPECT_EQ(table.get("b").integerValue(), 5);
    const SerializableStuff::ObjectTypeFilter anyType = [](const std::string&) { return true; };
    // The same entry with a filter that accepts it: this shows that the filter, not the text, kept
    // "a" out above.
    hashStuff::unserializeHashMaking(table, "a\r\notestRecord.sAnn\\ni3\\n\r\n", &records, &anyType);
    EXPECT_TRUE(table.get("a").objectAs<TestRecord>());
}

// Two owners in one process (two nodes, a node and the settings) read the
// same tag, each into its own objects: neither maker is asked by the other's
// reader.
// A reader whose text holds the objects of several owners is given their
// registry: each tag, compared ignoring case, goes to the factory last
// registered for it, and a tag nobody registered makes nothing.
TEST_F(TypedObjects, TheRegistryHandsEachTagToItsFactory)
{
    int askedFirst = 0;
    const auto first = std::make_shared<madeBy>([&](const std::string&) -> ObjectRef {
        ++askedFirst;
        return nullptr;
    });
    const auto later =
        std::make_shared<madeBy>([](const std::string& tag) -> ObjectRef { return std::make_shared<TestRecord>(tag); });
    SerializableStuff::registry made;
    made.RegisterSerializableFactory("testRecord", first);
    // The tag differs from the line above only in case, so this registration takes the first one's
    // place. Had the first factory been asked, its null would have made the read below fail.
    made.RegisterSerializableFactory("TESTRECORD", later);

    Variant out;
    ASSERT_TRUE(SerializableStuff::typedStringToVariant("otestrecord.sAnn\\ni3\\n", out, nullptr, &made));
    ASSERT_TRUE(out.objectAs<TestRecord>());
    EXPECT_EQ(out.objectAs<TestRecord>()->name, "Ann");
    EXPECT_EQ(askedFirst, 0);

    EXPECT_FALSE(made.NewSerializableObject("windowState"));
    EXPECT_FALSE(SerializableStuff::typedStringToVariant("owindowState.sAnn\\n", out, nullptr, &made));
    EXPECT_TRUE(out.isNil());
}

TEST_F(TypedObjects, TwoMakersReadOneTagIntoTheirOwnObjects)
{
    // Keeps the payload exactly as it is handed over, so the test can see that it arrives
    // unescaped, with real CR LF pairs. Its tag is the same as that of TestRecord.
    struct Note : Object, Serializable {
        std::string serialize() override { return {}; }
        bool unserialize(const std::string& payload) override
        {
            text = payload;
            return true;
        }
        std::string type() const override { return "testRecord"; }
        std::string text;
    };
    int notesMade = 0;
    const madeBy notes{[&](const std::string&) -> ObjectRef {
        ++notesMade;
        return std::make_shared<Note>();
    }};
    const std::string text = "otestRecord.sAnn\\ni3\\n";

    Variant mine;
    Variant theirs;
    ASSERT_TRUE(read(text, mine));
    ASSERT_TRUE(SerializableStuff::typedStringToVariant(text, theirs, nullptr, &notes));
    ASSERT_TRUE(mine.objectAs<TestRecord>());
    EXPECT_EQ(mine.objectAs<TestRecord>()->count, 3);
    ASSERT_TRUE(theirs.objectAs<Note>());
    EXPECT_EQ(theirs.objectAs<Note>()->text, "sAnn\r\ni3\r\n");
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(notesMade, 1);
}

// ---- run-time failures rise to the caller ----
// Writing and reading a value is a step of whatever the caller does: an
// object's failure rises, with its own class, to the entry that covers the
// caller (or, for a peer's value, to the road that drops that one item), and
// the conversion reports nothing itself.

class RisingFailures : public TypedObjects {
protected:
    // Passes only if no message box was shown and no quit code recorded since the test began, as
    // the application is a member of the fixture and is built before the test body.
    void expectNoReport() const
    {
        EXPECT_TRUE(app.messageBoxes.empty());
        EXPECT_TRUE(app.quitCodes.empty());
    }
    velloq::testing::TestApplication app;
};

TEST_F(RisingFailures, AnObjectFailingToWriteItselfRisesAndLeavesTheOutTextAlone)
{
    auto record = std::make_shared<TestRecord>();
    record->name = "explode";
    std::string out = "untouched";
    EXPECT_THROW(SerializableStuff::variantToTypedString(record, out), TypeMismatchException);
    // The exception must leave before the out text is touched, so a caller never sees half an
    // object.
    EXPECT_EQ(out, "untouched");
    EXPECT_THROW(SerializableStuff::serializeToString(record), TypeMismatchException);
    expectNoReport();
}

TEST_F(RisingFailures, AnObjectFailingToReadItselfRisesAndGivesNoObject)
{
    Variant out = "kept";
    EXPECT_THROW(read("otestRecord.sexplode\\n", out), OutOfBoundsException);
    // Reading differs from writing here: the old value is already gone when the payload raises,
    // and the half-read record is not handed out.
    EXPECT_TRUE(out.isNil());
    expectNoReport();
}

TEST_F(RisingFailures, AFailingMakerRisesAndGivesNoObject)
{
    const madeBy failing{[](const std::string&) -> ObjectRef { throw IllegalCastException("no such record"); }};
    Variant out;
    // The exception comes from the factory, before there is an object to read a payload into.
    EXPECT_THROW(SerializableStuff::typedStringToVariant("obrokenRecord.s\\n", out, nullptr, &failing),
                 IllegalCastException);
    EXPECT_TRUE(out.isNil());
    expectNoReport();
}

TEST_F(RisingFailures, ACancellationPassesThroughUnreported)
{
    auto record = std::make_shared<TestRecord>();
    record->name = "cancel";
    // A cancellation takes the same road as an error: it is neither swallowed nor turned into
    // another exception.
    EXPECT_THROW(SerializableStuff::serializeToString(record), userCancelException);
    expectNoReport();
}

// ---- typed-value lines ----

TEST(unserializeFromString, ReadsAndConsumesTheFirstLine)
{
    std::string text = "sAnn\r\ni5\r\n";
    Variant out;
    // The count includes the line end: four characters of "sAnn" and two of CR LF make 6. Exactly
    // that much is cut off, which leaves the next line at the front.
    EXPECT_EQ(SerializableStuff::unserializeFromString(text, out, true), 6);
    EXPECT_EQ(out, Variant("Ann"));
    EXPECT_EQ(text, "i5\r\n");
    EXPECT_EQ(SerializableStuff::unserializeFromString(text, out, true), 4);
    EXPECT_EQ(out, Variant(5));
    EXPECT_EQ(text, "");
}

TEST(unserializeFromString, WithoutConsumeTheTextStays)
{
    std::string text = "bt\r\nrest";
    Variant out;
    // The answer tells a caller that keeps its text how far the line reached.
    EXPECT_EQ(SerializableStuff::unserializeFromString(text, out, false), 4);
    EXPECT_EQ(out, Variant(true));
    EXPECT_EQ(text, "bt\r\nrest");
}

TEST(unserializeFromString, TextWithoutALineEndChangesNothing)
{
    // A CR or an LF alone does not end a line. The answer 0 can only mean that no line was found,
    // since even an empty line counts 2 for its CR LF, so a loop can stop on it.
    for (const std::string original : {"sAnn", "", "sAnn\r", "sAnn\n"}) {
        std::string text = original;
        Variant out = "kept";
        EXPECT_EQ(SerializableStuff::unserializeFromString(text, out, true), 0);
        EXPECT_EQ(out, Variant("kept"));
        EXPECT_EQ(text, original);
    }
}

TEST(unserializeFromString, AnUnreadableLineIsConsumedAllTheSame)
{
    std::string text = "x12\r\nsnext\r\n";
    Variant out = "kept";
    // "x12" and its line end make 5. Because a bad line is consumed too, a loop over the lines
    // moves on instead of meeting it again.
    EXPECT_EQ(SerializableStuff::unserializeFromString(text, out, true), 5);
    EXPECT_EQ(out, Variant("kept"));
    EXPECT_EQ(text, "snext\r\n");
}

TEST(unserializeFromString, ALineEndingInCRKeepsItsCR)
{
    // The text begins "sx", CR, CR, LF. The first CR LF pair starts at the second CR, so the first
    // CR belongs to the value.
    std::string text = SerializableStuff::serializeToString("x\r") + "i1\r\n";
    Variant out;
    SerializableStuff::unserializeFromString(text, out, true);
    EXPECT_EQ(out, Variant("x\r"));
    EXPECT_EQ(text, "i1\r\n");
}

TEST(unserializeFromString, CountsCharactersNotBytes)
{
    std::string text = "sé\r\n";
    Variant out;
    // The line holds s, é, CR and LF: 4 characters but 5 bytes in UTF-8. The answer is therefore
    // no byte offset into the text.
    EXPECT_EQ(SerializableStuff::unserializeFromString(text, out, false), 4);
    EXPECT_EQ(out, Variant("é"));
}
