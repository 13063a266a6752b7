/*
 * Checks the wire format from both sides: what the encoders write is compared with bytes spelled
 * out by hand, and what the decoder reads is compared with the original values or expected to be
 * refused. A frame starts with a four-byte little-endian length that counts everything after
 * itself, then a type byte and a four-byte call id. The decode helper joins the header and body
 * steps, with a marshaler that knows no objects. Changing an expected byte here means changing the
 * protocol for both ends.
 */
#include <gtest/gtest.h>

#include "platform/rpc/Wire.h"

namespace platform::rpc::wire {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Hands out no objects: every reference of the sender is refused except null.
struct NoObjects final : ObjectMarshaler {
    ObjRef marshal(IDispatch*) override { return {}; }
    // Clears out first, so a refused reference leaves no earlier pointer behind. A null reference
    // succeeds with that empty pointer.
    bool unmarshal(const ObjRef& ref, ComPtr<IDispatch>& out) override {
        out.reset();
        return ref.origin == ObjRef::Origin::Null;
    }
};

// Takes one whole frame. The size check must come first, because the fixed-size span needs
// kHeaderSize readable bytes. The stated length must then match the rest exactly, so both a cut
// frame and one with extra bytes fail before the body is read.
bool decode(const Bytes& frame, Message& out) {
    NoObjects none;
    if (frame.size() < kHeaderSize) return false;
    const auto length =
        decodeHeader(std::span<const std::uint8_t, kHeaderSize>(frame.data(), kHeaderSize));
    if (!length || *length != frame.size() - kHeaderSize) return false;
    return decodeBody(std::span(frame).subspan(kHeaderSize), none, out);
}

TEST(WireTest, FramesAreByteExact) {
    Bytes release;
    ASSERT_TRUE(encodeRelease(0x0102030405060708ull, 3, release));
    // Length 17 is type 1, call id 4, handle 8 and count 4. The handle goes out lowest byte first,
    // from 8 down to 1, and the call id is zero.
    EXPECT_EQ(release, (Bytes{17, 0, 0, 0, 4, 0, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1, 3, 0, 0, 0}));

    NoObjects none;
    // The text is given an explicit length of 2, since building it from the pointer alone would
    // stop at the zero character. It shows that embedded zeros survive.
    std::vector<Variant> args{Variant(std::int16_t{-2}),
                              Variant::out(Variant(UString(u"\u00e9\0", 2)))};
    Bytes invoke;
    ASSERT_TRUE(encodeInvoke(FrameType::Invoke, 9, 1, 51, InvokeKind::PropertyGet, true, args, none,
                             invoke));
    // The fixed part takes 24 bytes, the i16 3 and the text 9, which makes 36. Tag 0x85 is text
    // tag 5 with the high bit set for by-ref. The text length 2 counts UTF-16 units, so four bytes
    // follow it.
    EXPECT_EQ(invoke, (Bytes{36,   0,    0,    0, 2, 9,    0, 0, 0,  // length, type, call id
                             1,    0,    0,    0, 0, 0,    0, 0,     // handle
                             51,   0,    0,    0, 2, 0,    1,        // dispid, kind, result wanted
                             2,    0,    0,    0,                    // two values
                             1,    0xFE, 0xFF,                       // i16 -2
                             0x85, 2,    0,    0, 0, 0xE9, 0, 0, 0}));  // by-ref text "é\0"

    Bytes reply;
    const Variant result(float{1.0f});
    ASSERT_TRUE(encodeReply(
        4, com::makeErrorResult(2), 0, &result,
        com::ErrorInfo{u"A", u"B", com::makeGuid("{00000001-0002-0003-0405-060708090A0B}")}, {},
        &none, reply));
    // Flags are 3 in this reply, which carries both a result and error information. Integers and
    // the float are little-endian, but the guid is written in the order of its printed form:
    // 00000001 becomes 0, 0, 0, 1.
    EXPECT_EQ(reply, (Bytes{51, 0, 0, 0,    8,    4, 0, 0, 0, 2, 0,   4, 0x80, 0, 0,  0,
                            0,  3,                                        // hr, cookie, flags
                            3,  0, 0, 0x80, 0x3F,                         // float 1.0
                            1,  0, 0, 0,    'A',  0, 1, 0, 0, 0, 'B', 0,  // texts
                            0,  0, 0, 1,    0,    2, 0, 3, 4, 5, 6,   7, 8,    9, 10, 11,  // guid
                            0,  0, 0, 0}));  // no outs
}

TEST(WireTest, UnsignedValuesAreByteExact) {
    NoObjects none;
    std::vector<Variant> args{Variant(std::uint8_t{0xFE}), Variant(std::uint32_t{0x80000001})};
    Bytes invoke;
    ASSERT_TRUE(encodeInvoke(FrameType::Invoke, 1, 1, 4, InvokeKind::PropertyGet, true, args, none,
                             invoke));
    // Only the end of the frame is compared: 4 bytes of count, 2 for the u8 and 5 for the u32, 11
    // in all. Both values have their top bit set, so a signed reading would change them.
    const Bytes values{2,  0,    0, 0,         // two values
                       14, 0xFE,               // u8
                       15, 1,    0, 0, 0x80};  // u32, not sign-extended
    // Keeps the iterator subtraction below inside the buffer if the encoder writes too little.
    ASSERT_GE(invoke.size(), values.size());
    EXPECT_EQ(Bytes(invoke.end() - static_cast<std::ptrdiff_t>(values.size()), invoke.end()),
              values);
}

TEST(WireTest, DecodesWhatItEncodes) {
    NoObjects none;
    auto record = std::make_shared<com::RecordValue>();
    record->type = "SRec";
    record->fields = {Variant(std::vector<float>{1.5f}), Variant(com::VariantBool{1})};
    // Mixes an empty value, signed and unsigned numbers, lists, a record and by-ref values.
    // U+1F600 needs two UTF-16 units, so lengths counted in characters would fail here.
    std::vector<Variant> args{Variant(),
                              Variant(std::int32_t{-7}),
                              Variant(std::uint32_t{0xC801A8C0}),
                              Variant::out(Variant(std::uint8_t{0xFF})),
                              Variant(std::vector<UString>{u"", u"\U0001F600"}),
                              Variant(std::vector<std::int16_t>{1, 2}),
                              Variant(std::shared_ptr<const com::RecordValue>(record)),
                              Variant::out(Variant(com::ErrorValue{com::DISP_E_PARAMNOTFOUND}))};
    Bytes frame;
    ASSERT_TRUE(encodeInvoke(FrameType::Notify, 5, 77, -3,
                             InvokeKind::Method | InvokeKind::PropertyGet, false, args, none,
                             frame));
    Message message;
    ASSERT_TRUE(decode(frame, message));
    EXPECT_EQ(message.type, FrameType::Notify);
    EXPECT_EQ(message.callId, 5u);
    EXPECT_EQ(message.handle, 77u);
    EXPECT_EQ(message.dispId, -3);
    // Stops the test on a mismatch, because the loop indexes both lists by the same position.
    ASSERT_EQ(message.args.size(), args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        EXPECT_EQ(message.args[i], args[i]) << i;  // records too, by content
        // By-ref travels as a bit of the tag byte, so it is checked apart from the value.
        EXPECT_EQ(message.args[i].byRef(), args[i].byRef()) << i;
    }
}

// Starts with hand-written frames, then uses the encoder to build frames with too much nesting or
// too many values. The encoder accepts those, so the limits they meet are the decoder's.
TEST(WireTest, MalformedFramesAreRefused) {
    // Each case is a whole frame that must not decode.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"unknown type", {5, 0, 0, 0, 10, 0, 0, 0, 0}},
        {"type zero", {5, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"ack with a byte left over", {6, 0, 0, 0, 9, 0, 0, 0, 0, 1}},
        {"release of nothing", {17, 0, 0, 0, 4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"truncated release", {9, 0, 0, 0, 4, 0, 0, 0, 0, 1, 0, 0, 0}},
        {"invoke kind zero",
         {23, 0, 0, 0, 2, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"invoke kind 8",
         {23, 0, 0, 0, 2, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0}},
        {"argument count past the end", {23, 0, 0, 0, 2, 1, 0, 0, 0, 1, 0,    0,    0,    0,
                                         0,  0, 0, 1, 0, 0, 0, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"unknown value tag",
         {24, 0, 0, 0, 2, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 16}},
        {"text longer than the frame", {28, 0, 0, 0, 2, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
                                        1,  0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 5, 9, 0, 0, 0}},
        {"object of the sender with id 0",
         {33, 0, 0, 0, 2, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0,
          0,  0, 1, 0, 0, 1, 0, 0, 0, 6, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"object origin 3", {25, 0, 0, 0, 2, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0,
                             0,  0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 6, 3}},
        {"object the receiver does not have",
         {33, 0, 0, 0, 2, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0,
          0,  0, 1, 0, 0, 1, 0, 0, 0, 6, 2, 5, 0, 0, 0, 0, 0, 0, 0}},
        {"reply flags 4", {14, 0, 0, 0, 8, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4}},
    };
    for (const auto& [name, frame] : cases) {
        Message message;
        EXPECT_FALSE(decode(frame, message)) << name;
    }

    // Records nested deeper than the limit.
    Variant nested(std::int32_t{1});
    // The loop runs kMaxDepth + 1 times, wrapping the previous value each time, so one record more
    // than kMaxDepth surrounds the innermost integer.
    for (int depth = 0; depth <= kMaxDepth; ++depth) {
        auto record = std::make_shared<com::RecordValue>();
        record->type = "R";
        record->fields = {nested};
        nested = Variant(std::shared_ptr<const com::RecordValue>(record));
    }
    NoObjects none;
    std::vector<Variant> deep{nested};
    Bytes frame;
    ASSERT_TRUE(
        encodeInvoke(FrameType::Invoke, 1, 1, 1, InvokeKind::Method, false, deep, none, frame));
    Message message;
    EXPECT_FALSE(decode(frame, message));

    // Counts within the body but past the bounds that keep a frame's memory near its
    // size: arguments, record fields, values in all.
    auto invokeDecodes = [&](const std::vector<Variant>& args) {
        Bytes bytes;
        // EXPECT rather than ASSERT, since ASSERT returns without a value and this lambda returns
        // bool.
        EXPECT_TRUE(
            encodeInvoke(FrameType::Invoke, 1, 1, 1, InvokeKind::Method, false, args, none, bytes));
        Message decoded;
        return decode(bytes, decoded);
    };
    auto recordOf = [](std::vector<Variant> fields) {
        auto record = std::make_shared<com::RecordValue>();
        record->type = "R";
        record->fields = std::move(fields);
        return Variant(std::shared_ptr<const com::RecordValue>(record));
    };
    const Variant one(std::int16_t{1});
    // Each bound is tried exactly at its limit and one past it, so a comparison that is off by one
    // fails on one side.
    EXPECT_TRUE(invokeDecodes(std::vector<Variant>(kMaxArguments, one)));
    EXPECT_FALSE(invokeDecodes(std::vector<Variant>(kMaxArguments + 1, one)));
    EXPECT_TRUE(invokeDecodes({recordOf(std::vector<Variant>(kMaxRecordFields, one))}));
    EXPECT_FALSE(invokeDecodes({recordOf(std::vector<Variant>(kMaxRecordFields + 1, one))}));
    // Every record here is exactly full and so passes the field bound. Nested once more, they hold
    // kMaxRecordFields times kMaxRecordFields integers, which is too many in all.
    const Variant wide = recordOf(std::vector<Variant>(kMaxRecordFields, one));
    EXPECT_FALSE(invokeDecodes({recordOf(std::vector<Variant>(kMaxRecordFields, wide))}));

    // Header lengths outside 5..kMaxBody.
    for (std::uint32_t length : {0u, 4u, kMaxBody + 1}) {
        // Written by hand, lowest byte first: length 4 becomes 4, 0, 0, 0. A body needs at least 5
        // bytes, its type and call id, so 4 lies just below the range.
        const std::array<std::uint8_t, 4> header{
            static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
        EXPECT_FALSE(decodeHeader(header).has_value()) << length;
    }
}

// Values that take much more memory than wire: empty texts (5 wire bytes, a string
// each) in large numbers are refused; large frames of ordinary values still decode.
TEST(WireTest, AFrameMayNotDecodeToSeveralTimesItsSize) {
    NoObjects none;
    const auto decodes = [&](std::vector<Variant> args) {
        Bytes frame;
        EXPECT_TRUE(
            encodeInvoke(FrameType::Invoke, 1, 1, 1, InvokeKind::Method, false, args, none, frame));
        Message message;
        return decode(frame, message);
    };
    // At 5 bytes each, these texts take about 1.5 MB of wire, less than the large frame accepted
    // below.
    EXPECT_FALSE(decodes({Variant(std::vector<UString>(300000))}));
    // Each list has 16384 texts, fewer than the 20000 that decode alone at the end. It is their
    // sum over all arguments that must be refused.
    EXPECT_FALSE(decodes(
        std::vector<Variant>(kMaxArguments, Variant(std::vector<UString>(std::size_t{1} << 14)))));
    // The first text alone is 3145728 characters, or 6 MiB of UTF-16. Size by itself is no ground
    // for refusal when the wire bytes account for the memory.
    EXPECT_TRUE(decodes({Variant(UString(std::size_t{3} << 20, u'x')),
                         Variant(std::vector<UString>(2000, UString(u"Mic 1 left"))),
                         Variant(std::vector<float>(100000, 1.5f))}));
    // A moderate number of empty texts still decodes, so the bound must not reject empty texts as
    // such.
    EXPECT_TRUE(decodes({Variant(std::vector<UString>(20000))}));
}

}  // namespace
}  // namespace platform::rpc::wire
