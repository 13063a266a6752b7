#pragma once

// The C interface of libPendrel.so: seventeen functions bound by name, and four
// callbacks the client registers with DfuRegister.
//
// Strings: a PendrelBstr points at zero-terminated UTF-16 code units preceded by a
// 32-bit byte count (the terminator not counted); it is read by that count, so it
// may hold zeros. It is allocated with malloc at the count's address. One passed to
// a callback belongs to the library and lives only during the call; one handed out
// through an out-parameter belongs to the caller, who frees it at the count's
// address. Wide strings are zero-terminated char16_t. Results are 1 for success and
// 0 for failure unless stated otherwise.

#include <cstdint>

extern "C" {

typedef char16_t* PendrelBstr;

// Status codes (DfuStatusCallback).
#define DFU_STATUS_RESULT 0x00000000u
#define DFU_STATUS_TYPE_CHANGED 0x01000000u
#define DFU_STATUS_REPLUG 0xFE010000u
#define DFU_STATUS_REPLUG_DONE 0xFE020000u
#define DFU_STATUS_TEXT 0xFF000000u

// Value codes (DfuValueCallback) and audio channels (AudGetVolume, AudSetVolume).
#define AUD_CHANNEL_VOLUME0 0u
#define AUD_CHANNEL_VOLUME1 1u
#define AUD_CHANNEL_VOLUME2 2u
#define AUD_CHANNEL_SPEAKER_LEVEL 3u
#define AUD_CHANNEL_MIC_LEVEL 4u
#define AUD_CHANNEL_SPEAKER_MUTE 5u
#define AUD_CHANNEL_MIC_MUTE 6u
#define AUD_VALUE_MIX 7u
#define AUD_VALUE_LEC 8u

typedef void (*DfuStatusCallback)(std::uint32_t code, PendrelBstr text);
typedef void (*DfuArrivalCallback)(PendrelBstr name, PendrelBstr description);
typedef void (*DfuRemovalCallback)(PendrelBstr name, PendrelBstr path);
typedef void (*DfuValueCallback)(std::uint32_t code, std::uint32_t value);

// Callers ignore the result.
std::uint8_t DfuRegister(DfuStatusCallback status, DfuArrivalCallback arrival,
                         DfuRemovalCallback removal, DfuValueCallback value, std::uint32_t force);
std::uint8_t DfuGetVersion(PendrelBstr name, std::uint16_t* version);
std::uint8_t DfuValidate(std::uint16_t product, std::uint16_t bcd, PendrelBstr file);
std::uint8_t DfuUpdate(PendrelBstr name, PendrelBstr file, std::uint32_t progressWindow);
std::uint8_t DfuRecover(const char16_t* name, const char16_t* unused, std::uint32_t progressWindow);
std::uint8_t DbGetVersion(const char16_t* file, std::uint16_t* version);
// The number of files extracted.
std::uint32_t DbExtract(const char16_t* package, const char16_t* folder, PendrelBstr* list);
std::uint8_t AudGetVersion(const char16_t* name, PendrelBstr* version);
std::uint8_t AudGetLEC(const char16_t* name, std::uint8_t* value);
std::uint8_t AudSetLEC(const char16_t* name, std::uint8_t* value);
std::uint8_t AudGetMIX(const char16_t* name, std::uint8_t* value);
std::uint8_t AudSetMIX(const char16_t* name, std::uint8_t* value);
std::uint8_t AudGetType(const char16_t* name, std::uint8_t* value);
std::uint8_t AudGetDspType(const char16_t* name, std::uint8_t* value);
std::uint8_t AudSetDspType(const char16_t* name, std::uint8_t* value);
std::uint8_t AudGetVolume(const char16_t* name, std::uint32_t channel, std::uint8_t* value);
std::uint8_t AudSetVolume(const char16_t* name, std::uint32_t channel, std::uint8_t* value);

}  // extern "C"
