// Frames as they come off the socket: header then body, with object references
// resolved against a small table so both known and unknown handles are exercised.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/rpc/Wire.h"

namespace {

using namespace platform::rpc::wire;

struct Objects final : ObjectMarshaler {
    ObjRef marshal(IDispatch*) override { return {}; }
    bool unmarshal(const ObjRef& ref, ComPtr<IDispatch>& out) override {
        out.reset();
        // Handles 1 to 3 of the receiver exist (as null stand-ins); others do not.
        return ref.origin != ObjRef::Origin::Receiver || ref.id <= 3;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Objects objects;
    std::span<const std::uint8_t> bytes(data, size);
    while (bytes.size() >= kHeaderSize) {
        const auto length = decodeHeader(bytes.first<kHeaderSize>());
        if (!length || bytes.size() - kHeaderSize < *length) break;
        Message message;
        if (!decodeBody(bytes.subspan(kHeaderSize, *length), objects, message)) break;
        bytes = bytes.subspan(kHeaderSize + *length);
    }
    return 0;
}
