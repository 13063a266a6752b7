#include "server/rows/RecordCodec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "server/model/records/RecordByteOrder.h"
#include "server/model/records/ValueRules.h"

namespace rows {

namespace {

// A number of type V as the record holds it, unaligned.
template <class V>
std::int64_t LoadFieldNumber(const std::uint8_t* at) {
    V value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The number of a field of `kind` that starts at `at`; 0 for a text.
std::int64_t ReadFieldAt(FieldKind kind, const std::uint8_t* at) {
    switch (kind) {
        case FieldKind::U8:
            return at[0];
        case FieldKind::S8:
            return static_cast<std::int8_t>(at[0]);
        case FieldKind::S16:
            return LoadFieldNumber<std::int16_t>(at);
        case FieldKind::U16:
            return LoadFieldNumber<std::uint16_t>(at);
        case FieldKind::U32:
            return LoadFieldNumber<std::uint32_t>(at);
        case FieldKind::S32:
            return LoadFieldNumber<std::int32_t>(at);
        case FieldKind::Text:
            return 0;
    }
    return 0;
}

// `value` cut to the width of a field of `kind` that starts at `at`; a text is left.
void WriteFieldAt(FieldKind kind, std::uint8_t* at, std::int64_t value) {
    switch (kind) {
        case FieldKind::U8:
        case FieldKind::S8:
            at[0] = static_cast<std::uint8_t>(value);
            break;
        case FieldKind::S16:
        case FieldKind::U16: {
            const auto word = static_cast<std::uint16_t>(value);
            std::memcpy(at, &word, sizeof word);
            break;
        }
        case FieldKind::U32:
        case FieldKind::S32: {
            const auto word = static_cast<std::uint32_t>(value);
            std::memcpy(at, &word, sizeof word);
            break;
        }
        case FieldKind::Text:
            break;
    }
}

}  // namespace

std::int64_t RecordCodec::Read(const FieldSpec& field, const std::uint8_t* record) {
    return ReadFieldAt(field.kind, record + field.offset);
}

void RecordCodec::Write(const FieldSpec& field, std::uint8_t* record, std::int64_t value) {
    WriteFieldAt(field.kind, record + field.offset, value);
}

std::int64_t RecordCodec::Cut(FieldKind kind, std::int64_t value) {
    std::uint8_t bytes[sizeof(std::uint32_t)] = {};
    WriteFieldAt(kind, bytes, value);
    return ReadFieldAt(kind, bytes);
}

std::string RecordCodec::ReadText(const FieldSpec& field, const std::uint8_t* record) {
    const char* at = reinterpret_cast<const char*>(record + field.offset);
    return std::string(at, strnlen(at, field.textSize));
}

void RecordCodec::WriteText(const FieldSpec& field, std::uint8_t* record, const std::string& text) {
    if (field.textSize == 0) return;
    std::uint8_t* at = record + field.offset;
    std::memset(at, 0, field.textSize);
    std::memcpy(at, text.data(), std::min(text.size(), field.textSize - 1));
}

bool RecordCodec::FieldValid(const FieldSpec& field, const std::uint8_t* record,
                             std::uint8_t deviceType) {
    if (field.unchecked) return true;
    if (field.kind == FieldKind::Text) {
        const char* at = reinterpret_cast<const char*>(record + field.offset);
        // The terminator lies inside the field.
        if (strnlen(at, field.textSize) >= field.textSize) return false;
        if (field.labelRule && !IsValidLabelText(at)) return false;
        return field.textRule == nullptr || field.textRule(at);
    }
    return field.RuleFor(deviceType).Accepts(Read(field, record));
}

void RecordCodec::Init(std::uint8_t* record, std::uint8_t deviceType, int channel) const {
    if (record == nullptr) return;
    std::memset(record, 0, descriptor_.size);
    for (const FieldSpec& field : descriptor_.fields) {
        if (field.kind == FieldKind::Text) {
            if (field.defaultText == nullptr) continue;
            char text[256] = {};
            std::snprintf(text, sizeof text, field.defaultText,
                          static_cast<unsigned>(static_cast<std::uint8_t>(channel)));
            WriteText(field, record, text);
        } else {
            Write(field, record, field.DefaultFor(deviceType, channel));
        }
    }
}

bool RecordCodec::IsValid(const std::uint8_t* record, std::uint8_t deviceType) const {
    if (record == nullptr) return false;
    for (const FieldSpec& field : descriptor_.fields)
        if (!FieldValid(field, record, deviceType)) return false;
    return true;
}

void RecordCodec::Swap(std::uint8_t* record) const {
    if (record == nullptr) return;
    for (const FieldSpec& field : descriptor_.fields) {
        if (!field.swapped) continue;
        if (field.kind == FieldKind::S16 || field.kind == FieldKind::U16)
            SwapWordAt(record + field.offset);
        else if (field.kind == FieldKind::U32 || field.kind == FieldKind::S32)
            SwapLongAt(record + field.offset);
    }
}

bool RecordCodec::Equal(const std::uint8_t* a, const std::uint8_t* b) const {
    for (const FieldSpec& field : descriptor_.fields) {
        if (field.kind == FieldKind::Text) {
            if (ReadText(field, a) != ReadText(field, b)) return false;
        } else if (Read(field, a) != Read(field, b)) {
            return false;
        }
    }
    return true;
}

}  // namespace rows
