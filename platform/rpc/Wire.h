#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/IDispatch.h"
#include "platform/com/Variant.h"

namespace platform::rpc::wire {

using com::ComPtr;
using com::DispId;
using com::Guid;
using com::HRESULT;
using com::IDispatch;
using com::InvokeKind;
using com::Variant;

// Frames: a 4-byte little-endian body length, then the body:
//     u8 type, u32 call id, then the fields of the type (all integers little-endian).
//   CreateInstance  guid clsid                                  -> Reply (result: object)
//   Invoke          u64 handle, i32 dispid, u16 kind, u8 flags (1: result wanted),
//                   u32 count, values                          -> Reply
//   Notify          as Invoke; a call into an object of the client -> Ack
//   Release         u64 handle, u32 count                       (call id 0, no answer)
//   Advise          u64 handle, guid event iid, objref sink     -> Reply (cookie)
//   Unadvise        u64 handle, guid event iid, u32 cookie      -> Reply
//   FindConnectionPoint u64 handle, guid event iid              -> Reply
//   Reply           i32 hr, u32 cookie, u8 flags (1: result, 2: error information),
//                   [value result], [text description, text source, guid iid],
//                   u32 count, count x (u32 argument index, value)
//   Ack             nothing
// guid: the 16 bytes in the order of the text form. text: u32 count of UTF-16 code
// units, then the units. value: u8 tag (kind in bits 0-6, by-reference in bit 7),
// then by kind: 0 empty; 1 i16; 2 i32; 3 float (IEEE bits as u32); 4 VARIANT_BOOL
// (raw i16); 5 text; 6 objref; 7 error code i32; 8..12 u32 count, then i16, i32,
// float, i16 or text elements; 13 record: u32 name length, name bytes, u32 count,
// field values; 14 u8; 15 u32. objref: u8 origin (0 null; 1 an object of the sender, u64 id; 2 an
// object of the receiver handed back, u64 id).
//
// A frame is used only after all of it has been checked: a known type, counts that
// fit in the bytes present and within the bounds below, known tags, records nested
// at most kMaxDepth deep, decoded values within decodedLimit(), no bytes left over.
// Anything else is malformed and closes the connection.

enum class FrameType : std::uint8_t {
    CreateInstance = 1,
    Invoke = 2,
    Notify = 3,
    Release = 4,
    Advise = 5,
    Unadvise = 6,
    FindConnectionPoint = 7,
    Reply = 8,
    Ack = 9,
};

inline constexpr std::size_t kHeaderSize = 4;
inline constexpr std::uint32_t kMaxBody = 16u << 20;
inline constexpr int kMaxDepth = 8;
// Bounds that keep what one frame makes in memory near its size on the wire: no call
// carries more arguments (or out values), no record more fields, no frame more values.
inline constexpr std::uint32_t kMaxArguments = 64;
inline constexpr std::uint32_t kMaxRecordFields = 256;
inline constexpr std::size_t kMaxValues = std::size_t{1} << 16;
// What the decoded values of one frame may take in memory, counted as they are made
// (values, texts, array elements, records): twice the body, plus room for the fixed
// cost of a few small values. A frame of many empty texts or tiny values would
// otherwise grow several times its size.
inline constexpr std::size_t kDecodeSlack = std::size_t{1} << 20;
constexpr std::size_t decodedLimit(std::size_t bodySize) {
    return 2 * bodySize + kDecodeSlack;
}

struct ObjRef {
    enum class Origin : std::uint8_t { Null = 0, Sender = 1, Receiver = 2 };
    Origin origin = Origin::Null;
    std::uint64_t id = 0;
    friend bool operator==(const ObjRef&, const ObjRef&) = default;
};

// Turns objects into references while a frame is written, and back while one is
// read. A reference that cannot be resolved makes the frame malformed.
class ObjectMarshaler {
  public:
    virtual ObjRef marshal(IDispatch* object) = 0;
    virtual bool unmarshal(const ObjRef& ref, ComPtr<IDispatch>& out) = 0;

  protected:
    ~ObjectMarshaler() = default;
};

// One decoded frame; which fields mean something depends on the type.
struct Message {
    FrameType type = FrameType::Ack;
    std::uint32_t callId = 0;
    std::uint64_t handle = 0;
    Guid guid;
    DispId dispId = 0;
    InvokeKind kind = InvokeKind::Method;
    bool wantResult = false;
    std::vector<Variant> args;
    ComPtr<IDispatch> object;  // Advise: the sink
    std::uint32_t count = 0;   // Release
    std::uint32_t cookie = 0;  // Unadvise, Reply
    HRESULT hr = 0;            // Reply
    bool hasResult = false;
    Variant result;
    std::optional<com::ErrorInfo> error;
    std::vector<std::pair<std::uint32_t, Variant>> outs;
};

// Builds one frame; values holding objects go through the marshaler.
class FrameWriter {
  public:
    FrameWriter(FrameType type, std::uint32_t callId, ObjectMarshaler* marshaler = nullptr);

    FrameWriter& u8(std::uint8_t v);
    FrameWriter& u16(std::uint16_t v);
    FrameWriter& u32(std::uint32_t v);
    FrameWriter& u64(std::uint64_t v);
    FrameWriter& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    FrameWriter& guid(const Guid& g);
    FrameWriter& text(std::u16string_view s);
    FrameWriter& objref(const ObjRef& ref);
    FrameWriter& value(const Variant& v);
    FrameWriter& values(std::span<const Variant> vs);

    // The whole frame with its length; false when the body is larger than kMaxBody.
    bool finish(std::vector<std::uint8_t>& out);

  private:
    std::vector<std::uint8_t> bytes_;
    ObjectMarshaler* marshaler_;
};

// Frame builders for each type.
bool encodeCreateInstance(std::uint32_t callId, const Guid& clsid, std::vector<std::uint8_t>& out);
bool encodeInvoke(FrameType type, std::uint32_t callId, std::uint64_t handle, DispId dispId,
                  InvokeKind kind, bool wantResult, std::span<const Variant> args,
                  ObjectMarshaler& marshaler, std::vector<std::uint8_t>& out);
bool encodeRelease(std::uint64_t handle, std::uint32_t count, std::vector<std::uint8_t>& out);
bool encodeAdvise(std::uint32_t callId, std::uint64_t handle, const Guid& iid, IDispatch* sink,
                  ObjectMarshaler& marshaler, std::vector<std::uint8_t>& out);
bool encodeUnadvise(std::uint32_t callId, std::uint64_t handle, const Guid& iid,
                    std::uint32_t cookie, std::vector<std::uint8_t>& out);
bool encodeFindConnectionPoint(std::uint32_t callId, std::uint64_t handle, const Guid& iid,
                               std::vector<std::uint8_t>& out);
// outs: the by-reference arguments of the call, by index.
bool encodeReply(std::uint32_t callId, HRESULT hr, std::uint32_t cookie, const Variant* result,
                 const std::optional<com::ErrorInfo>& error, std::span<const Variant> args,
                 ObjectMarshaler* marshaler, std::vector<std::uint8_t>& out);
bool encodeAck(std::uint32_t callId, std::vector<std::uint8_t>& out);

// The body length of a header; nothing when it is outside 5..kMaxBody.
std::optional<std::uint32_t> decodeHeader(std::span<const std::uint8_t, kHeaderSize> header);
// Decodes one body (after the header). False when malformed.
bool decodeBody(std::span<const std::uint8_t> body, ObjectMarshaler& marshaler, Message& out);

}  // namespace platform::rpc::wire
