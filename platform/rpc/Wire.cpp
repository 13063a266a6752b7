/*
 * Turns calls, replies and object references into frames of bytes and back. A frame is a four-byte
 * length, a type byte, a call id and the fields of that type; the encode functions build one
 * through FrameWriter, and finish() fills in the length and hands the buffer over. On the way in,
 * decodeHeader() checks the length and decodeBody() runs a Reader over the rest.
 * FrameWriter::value() and Reader::value() must stay mirror images, as must each encode function
 * and its case in decodeBody(). Objects travel as references that the ObjectMarshaler makes and
 * resolves.
 */
#include "platform/rpc/Wire.h"

#include <bit>
#include <cstring>
#include <memory>
#include <string>

namespace platform::rpc::wire {

namespace {

// Set in the tag byte of a value passed by reference. The tags stay below it, so 0x82 is a
// by-reference kI4 and 0x02 a plain one.
constexpr std::uint8_t kByRef = 0x80;

// These numbers are the wire format: both ends must agree on them, so a new type takes a new
// number and the old ones keep theirs.
enum Tag : std::uint8_t {
    kEmpty = 0,
    kI2 = 1,
    kI4 = 2,
    kR4 = 3,
    kBool = 4,
    kBstr = 5,
    kDispatch = 6,
    kError = 7,
    kArrayI2 = 8,
    kArrayI4 = 9,
    kArrayR4 = 10,
    kArrayBool = 11,
    kArrayBstr = 12,
    kRecord = 13,
    kUI1 = 14,
    kUI4 = 15,
};

constexpr std::uint8_t kReplyResult = 1;
constexpr std::uint8_t kReplyError = 2;
constexpr std::uint16_t kAllKinds = 1 | 2 | 4;

// Reads a body front to back; every read checks the bytes left first.
class Reader {
  public:
    Reader(std::span<const std::uint8_t> bytes, ObjectMarshaler& marshaler)
        : bytes_(bytes), marshaler_(marshaler), budget_(decodedLimit(bytes.size())) {}

    // Counts memory the decoded values take; false once past the frame's limit.
    bool charge(std::size_t bytes) {
        // Compared before it is subtracted, so the unsigned budget cannot wrap round to a huge
        // one.
        if (bytes > budget_) return false;
        budget_ -= bytes;
        return true;
    }

    bool done() const { return pos_ == bytes_.size(); }
    std::size_t left() const { return bytes_.size() - pos_; }

    bool u8(std::uint8_t& v) { return raw(&v, 1); }
    bool u16(std::uint16_t& v) {
        std::uint8_t b[2];
        if (!raw(b, 2)) return false;
        v = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
        return true;
    }
    bool u32(std::uint32_t& v) {
        std::uint8_t b[4];
        if (!raw(b, 4)) return false;
        // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would
        // be shifted into the sign bit.
        v = std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) |
            (std::uint32_t{b[3]} << 24);
        return true;
    }
    bool u64(std::uint64_t& v) {
        std::uint32_t low = 0, high = 0;
        if (!u32(low) || !u32(high)) return false;
        v = (std::uint64_t{high} << 32) | low;
        return true;
    }
    bool i32(std::int32_t& v) {
        std::uint32_t raw32 = 0;
        if (!u32(raw32)) return false;
        v = static_cast<std::int32_t>(raw32);
        return true;
    }
    bool i16(std::int16_t& v) {
        std::uint16_t raw16 = 0;
        if (!u16(raw16)) return false;
        v = static_cast<std::int16_t>(raw16);
        return true;
    }
    bool f32(float& v) {
        std::uint32_t raw32 = 0;
        if (!u32(raw32)) return false;
        v = std::bit_cast<float>(raw32);
        return true;
    }
    // Unlike the integers, the first three parts come high byte first, so the sixteen bytes stand
    // in the order of the printed id.
    bool guid(Guid& g) {
        std::uint8_t b[16];
        if (!raw(b, 16)) return false;
        g.data1 = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                  (std::uint32_t{b[2]} << 8) | b[3];
        g.data2 = static_cast<std::uint16_t>((b[4] << 8) | b[5]);
        g.data3 = static_cast<std::uint16_t>((b[6] << 8) | b[7]);
        std::memcpy(g.data4.data(), b + 8, 8);
        return true;
    }
    // A count of elements of at least `minSize` bytes each that the body can hold.
    bool count(std::uint32_t& n, std::size_t minSize) {
        // The product is taken in 64 bits. With n = 0x80000000 and minSize = 2 a 32-bit product
        // would be 0 and pass; here it is 0x100000000 and is refused, before the caller makes room
        // for n elements.
        return u32(n) && std::uint64_t{n} * minSize <= left();
    }
    bool text(UString& s) {
        std::uint32_t n = 0;
        // The count is in UTF-16 units of two bytes. Both checks come before resize(), so a false
        // length cannot make it allocate.
        if (!count(n, 2) || !charge(std::size_t{n} * sizeof(char16_t))) return false;
        s.resize(n);
        for (auto& unit : s) {
            std::uint16_t u = 0;
            // Cannot fail: count() has shown that n * 2 bytes are left.
            u16(u);
            unit = static_cast<char16_t>(u);
        }
        return true;
    }
    bool objref(ObjRef& ref) {
        std::uint8_t origin = 0;
        if (!u8(origin) || origin > 2) return false;
        ref.origin = static_cast<ObjRef::Origin>(origin);
        ref.id = 0;
        // A null reference ends after its origin byte; any other has an id, and id 0 is refused.
        if (ref.origin == ObjRef::Origin::Null) return true;
        return u64(ref.id) && ref.id != 0;
    }
    bool object(ComPtr<IDispatch>& out) {
        ObjRef ref;
        return objref(ref) && marshaler_.unmarshal(ref, out);
    }

    // Reads into a T first, so that v takes exactly the type the tag names. On failure v is still
    // overwritten, and the caller must drop it.
    template <class T, class ReadOne>
    bool scalar(Variant& v, ReadOne readOne) {
        T item{};
        const bool ok = readOne(item);
        v = Variant(std::move(item));
        return ok;
    }
    // size is the least an element takes in the body, sizeof(T) what it takes in memory. The two
    // differ for strings: 100 empty ones are 400 bytes of body but 100 whole UString objects, so
    // both are checked before the vector is made.
    template <class T, class ReadOne>
    bool array(Variant& v, std::size_t size, ReadOne readOne) {
        std::uint32_t n = 0;
        if (!count(n, size) || !charge(std::size_t{n} * sizeof(T))) return false;
        std::vector<T> items(n);
        for (auto& item : items) {
            if (!readOne(item)) return false;
        }
        v = Variant(std::move(items));
        return true;
    }

    bool value(Variant& v, int depth = 0) {
        // Both limits are for the whole frame: the fields of nested records draw on the same
        // valuesLeft_ and budget_ as the values around them.
        if (valuesLeft_ == 0 || !charge(sizeof(Variant))) return false;
        --valuesLeft_;
        std::uint8_t tag = 0;
        if (!u8(tag)) return false;
        const bool byRef = (tag & kByRef) != 0;
        tag &= static_cast<std::uint8_t>(~kByRef);
        bool ok = false;
        switch (tag) {
            case kEmpty:
                v = Variant();
                ok = true;
                break;
            case kI2:
                ok = scalar<std::int16_t>(v, [&](std::int16_t& x) { return i16(x); });
                break;
            case kI4:
                ok = scalar<std::int32_t>(v, [&](std::int32_t& x) { return i32(x); });
                break;
            case kR4:
                ok = scalar<float>(v, [&](float& x) { return f32(x); });
                break;
            case kBool:
                ok = scalar<com::VariantBool>(v, [&](com::VariantBool& x) { return i16(x.raw); });
                break;
            case kBstr:
                ok = scalar<UString>(v, [&](UString& x) { return text(x); });
                break;
            case kDispatch:
                ok = scalar<ComPtr<IDispatch>>(v, [&](ComPtr<IDispatch>& x) { return object(x); });
                break;
            case kError:
                ok = scalar<com::ErrorValue>(v, [&](com::ErrorValue& x) { return i32(x.code); });
                break;
            case kArrayI2:
                ok = array<std::int16_t>(v, 2, [&](std::int16_t& x) { return i16(x); });
                break;
            case kArrayI4:
                ok = array<std::int32_t>(v, 4, [&](std::int32_t& x) { return i32(x); });
                break;
            case kArrayR4:
                ok = array<float>(v, 4, [&](float& x) { return f32(x); });
                break;
            case kArrayBool:
                ok = array<com::VariantBool>(v, 2, [&](com::VariantBool& x) { return i16(x.raw); });
                break;
            case kArrayBstr:
                ok = array<UString>(v, 4, [&](UString& x) { return text(x); });
                break;
            case kRecord:
                ok = record(v, depth);
                break;
            case kUI1:
                ok = scalar<std::uint8_t>(v, [&](std::uint8_t& x) { return u8(x); });
                break;
            case kUI4:
                ok = scalar<std::uint32_t>(v, [&](std::uint32_t& x) { return u32(x); });
                break;
            default:
                return false;
        }
        // Set last, since the cases above assign a whole new Variant, which would lose the flag.
        if (ok) v.setByRef(byRef);
        return ok;
    }

    bool record(Variant& v, int depth) {
        // Records and their fields call each other recursively, and this bound keeps the stack use
        // finite. A record at the top has depth 0 and its fields depth 1, so one found at depth
        // kMaxDepth is refused.
        if (depth + 1 > kMaxDepth) return false;
        auto rec = std::make_shared<com::RecordValue>();
        std::uint32_t nameLength = 0;
        // The name is plain bytes, so its length is checked at one byte each; without count() the
        // pointer below could run past the body.
        if (!count(nameLength, 1) || !charge(sizeof(com::RecordValue) + nameLength)) return false;
        rec->type.assign(reinterpret_cast<const char*>(bytes_.data() + pos_), nameLength);
        pos_ += nameLength;
        std::uint32_t n = 0;
        if (!count(n, 1) || n > kMaxRecordFields) return false;
        rec->fields.resize(n);
        for (auto& field : rec->fields) {
            // Only a whole argument can be by reference; FrameWriter::value() clears the flag on
            // fields before it sends them.
            if (!value(field, depth + 1) || field.byRef()) return false;
        }
        v = Variant(std::shared_ptr<const com::RecordValue>(std::move(rec)));
        return true;
    }

  private:
    bool raw(void* out, std::size_t n) {
        if (left() < n) return false;
        std::memcpy(out, bytes_.data() + pos_, n);
        pos_ += n;
        return true;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    ObjectMarshaler& marshaler_;
    std::size_t valuesLeft_ = kMaxValues;
    std::size_t budget_;
};

}  // namespace

FrameWriter::FrameWriter(FrameType type, std::uint32_t callId, ObjectMarshaler* marshaler)
    : marshaler_(marshaler) {
    bytes_.reserve(64);
    u32(0);  // the length, filled in by finish()
    u8(static_cast<std::uint8_t>(type));
    u32(callId);
}

FrameWriter& FrameWriter::u8(std::uint8_t v) {
    bytes_.push_back(v);
    return *this;
}
FrameWriter& FrameWriter::u16(std::uint16_t v) {
    bytes_.push_back(static_cast<std::uint8_t>(v));
    bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
    return *this;
}
FrameWriter& FrameWriter::u32(std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
        bytes_.push_back(static_cast<std::uint8_t>(v >> shift));
    return *this;
}
FrameWriter& FrameWriter::u64(std::uint64_t v) {
    u32(static_cast<std::uint32_t>(v));
    return u32(static_cast<std::uint32_t>(v >> 32));
}
// High byte first, the reverse of the integers above and the match of Reader::guid().
FrameWriter& FrameWriter::guid(const Guid& g) {
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes_.push_back(static_cast<std::uint8_t>(g.data1 >> shift));
    bytes_.push_back(static_cast<std::uint8_t>(g.data2 >> 8));
    bytes_.push_back(static_cast<std::uint8_t>(g.data2));
    bytes_.push_back(static_cast<std::uint8_t>(g.data3 >> 8));
    bytes_.push_back(static_cast<std::uint8_t>(g.data3));
    bytes_.insert(bytes_.end(), g.data4.begin(), g.data4.end());
    return *this;
}
// The length counts UTF-16 units, not characters: one outside the basic plane counts as two. No
// terminator is sent.
FrameWriter& FrameWriter::text(std::u16string_view s) {
    u32(static_cast<std::uint32_t>(s.size()));
    for (char16_t unit : s) u16(static_cast<std::uint16_t>(unit));
    return *this;
}
FrameWriter& FrameWriter::objref(const ObjRef& ref) {
    u8(static_cast<std::uint8_t>(ref.origin));
    if (ref.origin != ObjRef::Origin::Null) u64(ref.id);
    return *this;
}

// Writes the tag byte, then the payload in the layout Reader::value() expects for it. The branch
// follows the type the Variant holds; a type without one lands in the last branch and fails its
// static_assert, so a new Variant type cannot be left out unnoticed.
FrameWriter& FrameWriter::value(const Variant& v) {
    const std::uint8_t byRef = v.byRef() ? kByRef : 0;
    const auto tag = [&](Tag t) { u8(static_cast<std::uint8_t>(t | byRef)); };
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                tag(kEmpty);
            } else if constexpr (std::is_same_v<T, std::int16_t>) {
                tag(kI2);
                u16(static_cast<std::uint16_t>(x));
            } else if constexpr (std::is_same_v<T, std::int32_t>) {
                tag(kI4);
                u32(static_cast<std::uint32_t>(x));
            } else if constexpr (std::is_same_v<T, std::uint8_t>) {
                tag(kUI1);
                u8(x);
            } else if constexpr (std::is_same_v<T, std::uint32_t>) {
                tag(kUI4);
                u32(x);
            } else if constexpr (std::is_same_v<T, float>) {
                tag(kR4);
                u32(std::bit_cast<std::uint32_t>(x));
            } else if constexpr (std::is_same_v<T, com::VariantBool>) {
                tag(kBool);
                u16(static_cast<std::uint16_t>(x.raw));
            } else if constexpr (std::is_same_v<T, UString>) {
                tag(kBstr);
                text(x);
            } else if constexpr (std::is_same_v<T, ComPtr<IDispatch>>) {
                tag(kDispatch);
                // A null object, or a writer without a marshaler, gives a default ObjRef, and
                // marshal() is not called.
                objref(marshaler_ && x ? marshaler_->marshal(x.get()) : ObjRef{});
            } else if constexpr (std::is_same_v<T, com::ErrorValue>) {
                tag(kError);
                u32(static_cast<std::uint32_t>(x.code));
            } else if constexpr (std::is_same_v<T, std::vector<std::int16_t>>) {
                tag(kArrayI2);
                u32(static_cast<std::uint32_t>(x.size()));
                for (auto item : x) u16(static_cast<std::uint16_t>(item));
            } else if constexpr (std::is_same_v<T, std::vector<std::int32_t>>) {
                tag(kArrayI4);
                u32(static_cast<std::uint32_t>(x.size()));
                for (auto item : x) u32(static_cast<std::uint32_t>(item));
            } else if constexpr (std::is_same_v<T, std::vector<float>>) {
                tag(kArrayR4);
                u32(static_cast<std::uint32_t>(x.size()));
                for (auto item : x) u32(std::bit_cast<std::uint32_t>(item));
            } else if constexpr (std::is_same_v<T, std::vector<com::VariantBool>>) {
                tag(kArrayBool);
                u32(static_cast<std::uint32_t>(x.size()));
                for (auto item : x) u16(static_cast<std::uint16_t>(item.raw));
            } else if constexpr (std::is_same_v<T, std::vector<UString>>) {
                tag(kArrayBstr);
                u32(static_cast<std::uint32_t>(x.size()));
                for (const auto& item : x) text(item);
            } else {
                static_assert(std::is_same_v<T, std::shared_ptr<const com::RecordValue>>);
                tag(kRecord);
                // A null record goes out as an empty name with no fields, and so comes back as an
                // empty record rather than a null one.
                const std::string& name = x ? x->type : std::string();
                u32(static_cast<std::uint32_t>(name.size()));
                bytes_.insert(bytes_.end(), name.begin(), name.end());
                u32(x ? static_cast<std::uint32_t>(x->fields.size()) : 0);
                if (x) {
                    for (const auto& field : x->fields) {
                        // The flag is cleared on a copy, leaving the caller's record as it was;
                        // Reader::record() refuses a by-reference field.
                        Variant plain = field;
                        plain.setByRef(false);
                        value(plain);
                    }
                }
            }
        },
        v.value());
    return *this;
}

FrameWriter& FrameWriter::values(std::span<const Variant> vs) {
    u32(static_cast<std::uint32_t>(vs.size()));
    for (const auto& v : vs) value(v);
    return *this;
}

// The length leaves out its own four bytes: an acknowledgement is 9 bytes long and starts with 05
// 00 00 00. The buffer is moved out, so a writer can finish only once; when the body is too long,
// out is left alone.
bool FrameWriter::finish(std::vector<std::uint8_t>& out) {
    const std::size_t body = bytes_.size() - kHeaderSize;
    if (body > kMaxBody) return false;
    for (int i = 0; i < 4; ++i) bytes_[i] = static_cast<std::uint8_t>(body >> (8 * i));
    out = std::move(bytes_);
    return true;
}

bool encodeCreateInstance(std::uint32_t callId, const Guid& clsid, std::vector<std::uint8_t>& out) {
    return FrameWriter(FrameType::CreateInstance, callId).guid(clsid).finish(out);
}

// Serves Invoke and Notify, which have the same layout. For two arguments the body has the handle,
// dispId, kind, the result flag, the count 2 and the two values; their by-reference flags travel
// along and tell the receiver which arguments have a value to send back.
bool encodeInvoke(FrameType type, std::uint32_t callId, std::uint64_t handle, DispId dispId,
                  InvokeKind kind, bool wantResult, std::span<const Variant> args,
                  ObjectMarshaler& marshaler, std::vector<std::uint8_t>& out) {
    FrameWriter w(type, callId, &marshaler);
    w.u64(handle).i32(dispId).u16(static_cast<std::uint16_t>(kind)).u8(wantResult ? 1 : 0);
    return w.values(args).finish(out);
}

bool encodeRelease(std::uint64_t handle, std::uint32_t count, std::vector<std::uint8_t>& out) {
    // A release has no call id of its own and sends 0. count must be at least 1, as decodeBody()
    // refuses a release of none.
    return FrameWriter(FrameType::Release, 0).u64(handle).u32(count).finish(out);
}

bool encodeAdvise(std::uint32_t callId, std::uint64_t handle, const Guid& iid, IDispatch* sink,
                  ObjectMarshaler& marshaler, std::vector<std::uint8_t>& out) {
    FrameWriter w(FrameType::Advise, callId, &marshaler);
    w.u64(handle).guid(iid).objref(sink ? marshaler.marshal(sink) : ObjRef{});
    return w.finish(out);
}

bool encodeUnadvise(std::uint32_t callId, std::uint64_t handle, const Guid& iid,
                    std::uint32_t cookie, std::vector<std::uint8_t>& out) {
    return FrameWriter(FrameType::Unadvise, callId).u64(handle).guid(iid).u32(cookie).finish(out);
}

bool encodeFindConnectionPoint(std::uint32_t callId, std::uint64_t handle, const Guid& iid,
                               std::vector<std::uint8_t>& out) {
    return FrameWriter(FrameType::FindConnectionPoint, callId).u64(handle).guid(iid).finish(out);
}

bool encodeReply(std::uint32_t callId, HRESULT hr, std::uint32_t cookie, const Variant* result,
                 const std::optional<com::ErrorInfo>& error, std::span<const Variant> args,
                 ObjectMarshaler* marshaler, std::vector<std::uint8_t>& out) {
    FrameWriter w(FrameType::Reply, callId, marshaler);
    // An empty result is not sent; the flag stays off and the receiver sees hasResult false.
    const bool hasResult = result && !result->isEmpty();
    w.i32(hr).u32(cookie);
    w.u8(static_cast<std::uint8_t>((hasResult ? kReplyResult : 0) | (error ? kReplyError : 0)));
    if (hasResult) {
        Variant plain = *result;
        plain.setByRef(false);
        w.value(plain);
    }
    if (error) w.text(error->description).text(error->source).guid(error->iid);
    // Counted first because the count comes before the entries. For arguments in, by-ref, in,
    // by-ref it is 2, and the entries carry the indexes 1 and 3.
    std::uint32_t outs = 0;
    for (const auto& arg : args) outs += arg.byRef() ? 1 : 0;
    w.u32(outs);
    for (std::uint32_t i = 0; i < args.size(); ++i) {
        if (!args[i].byRef()) continue;
        Variant plain = args[i];
        plain.setByRef(false);
        w.u32(i).value(plain);
    }
    return w.finish(out);
}

bool encodeAck(std::uint32_t callId, std::vector<std::uint8_t>& out) {
    return FrameWriter(FrameType::Ack, callId).finish(out);
}

std::optional<std::uint32_t> decodeHeader(std::span<const std::uint8_t, kHeaderSize> header) {
    const std::uint32_t length = std::uint32_t{header[0]} | (std::uint32_t{header[1]} << 8) |
                                 (std::uint32_t{header[2]} << 16) |
                                 (std::uint32_t{header[3]} << 24);
    // Five bytes are the type and the call id, the least a body can be. The upper bound lets the
    // caller refuse a frame before it makes room for the body.
    if (length < 5 || length > kMaxBody) return std::nullopt;
    return length;
}

// Fills only the fields of out that belong to the frame's type. On false, out may be half filled
// and objects may already have been unmarshalled into it, so it is to be dropped as a whole.
bool decodeBody(std::span<const std::uint8_t> body, ObjectMarshaler& marshaler, Message& out) {
    Reader r(body, marshaler);
    std::uint8_t type = 0;
    if (!r.u8(type) || !r.u32(out.callId)) return false;
    if (type < 1 || type > 9) return false;
    out.type = static_cast<FrameType>(type);
    switch (out.type) {
        case FrameType::CreateInstance:
            if (!r.guid(out.guid)) return false;
            break;
        case FrameType::Invoke:
        case FrameType::Notify: {
            std::uint16_t kind = 0;
            std::uint8_t flags = 0;
            std::uint32_t n = 0;
            if (!r.u64(out.handle) || !r.i32(out.dispId) || !r.u16(kind) || !r.u8(flags))
                return false;
            // Kinds are bits and may be combined: 3 passes, while 0 and 8 do not. A flags byte
            // other than 0 or 1 is refused too.
            if (kind == 0 || (kind & ~kAllKinds) != 0 || flags > 1) return false;
            out.kind = static_cast<InvokeKind>(kind);
            out.wantResult = flags == 1;
            if (!r.count(n, 1) || n > kMaxArguments) return false;
            out.args.resize(n);
            for (auto& arg : out.args) {
                if (!r.value(arg)) return false;
            }
            break;
        }
        case FrameType::Release:
            if (!r.u64(out.handle) || !r.u32(out.count) || out.count == 0) return false;
            break;
        case FrameType::Advise:
            if (!r.u64(out.handle) || !r.guid(out.guid) || !r.object(out.object)) return false;
            break;
        case FrameType::Unadvise:
            if (!r.u64(out.handle) || !r.guid(out.guid) || !r.u32(out.cookie)) return false;
            break;
        case FrameType::FindConnectionPoint:
            if (!r.u64(out.handle) || !r.guid(out.guid)) return false;
            break;
        case FrameType::Reply: {
            std::uint8_t flags = 0;
            if (!r.i32(out.hr) || !r.u32(out.cookie) || !r.u8(flags)) return false;
            if ((flags & ~(kReplyResult | kReplyError)) != 0) return false;
            out.hasResult = (flags & kReplyResult) != 0;
            if (out.hasResult && (!r.value(out.result) || out.result.byRef())) return false;
            if (flags & kReplyError) {
                com::ErrorInfo info;
                if (!r.text(info.description) || !r.text(info.source) || !r.guid(info.iid))
                    return false;
                out.error = std::move(info);
            }
            std::uint32_t n = 0;
            // An entry is at least five bytes, a four-byte index and a tag, so a count of 3 needs
            // 15 bytes left.
            if (!r.count(n, 5) || n > kMaxArguments) return false;
            out.outs.resize(n);
            for (auto& [index, v] : out.outs) {
                // The index is taken as it came: the number of arguments in the call is not known
                // here, so its range is for the side that sent the call to check.
                if (!r.u32(index) || !r.value(v) || v.byRef()) return false;
            }
            break;
        }
        case FrameType::Ack:
            break;
    }
    // Bytes left over mean the two sides disagree about the layout, so the frame is refused even
    // though its fields were read.
    return r.done();
}

}  // namespace platform::rpc::wire
