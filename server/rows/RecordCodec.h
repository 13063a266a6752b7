#pragma once

#include <cstdint>
#include <string>

#include "server/rows/RecordDescriptor.h"

// The operations every described record shares. Records are byte arrays of the
// descriptor's size in host order; a null record is left alone (Init, Swap) or
// refused (IsValid).
namespace rows {

class RecordCodec {
  public:
    explicit RecordCodec(const RecordDescriptor& descriptor) : descriptor_(descriptor) {}

    const RecordDescriptor& Descriptor() const { return descriptor_; }

    // Zeroes the record and writes every field's default for the device type and channel.
    void Init(std::uint8_t* record, std::uint8_t deviceType, int channel) const;
    // True when every field holds a value its rule for the device type accepts.
    bool IsValid(const std::uint8_t* record, std::uint8_t deviceType) const;
    // Host to network order and back: the swapped multi-byte fields, in place.
    void Swap(std::uint8_t* record) const;
    // Field by field; texts compare as texts (up to their terminator).
    bool Equal(const std::uint8_t* a, const std::uint8_t* b) const;

    // Numbers widened to 64 bits (signed fields sign-extended); texts up to the
    // terminator or the field's end.
    static std::int64_t Read(const FieldSpec& field, const std::uint8_t* record);
    static void Write(const FieldSpec& field, std::uint8_t* record, std::int64_t value);
    // `value` as a field of `kind` would hold it: cut to its width, sign-extended when
    // signed (0 for a text).
    static std::int64_t Cut(FieldKind kind, std::int64_t value);
    static std::string ReadText(const FieldSpec& field, const std::uint8_t* record);
    // The text cut to the field, the rest of the field zeroed.
    static void WriteText(const FieldSpec& field, std::uint8_t* record, const std::string& text);
    static bool FieldValid(const FieldSpec& field, const std::uint8_t* record,
                           std::uint8_t deviceType);

  private:
    const RecordDescriptor& descriptor_;
};

}  // namespace rows
