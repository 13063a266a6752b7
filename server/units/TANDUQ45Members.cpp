// The members of the unit interface only a Q45 answers this way.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/text/Cp1252.h"
#include "server/core/text/DateText.h"
#include "server/model/TreeLock.h"
#include "server/units/TANDUQ45.h"
#include "server/units/UnitRows.h"

using namespace TANDUServeLib;
using platform::com::E_POINTER;
using platform::com::S_OK;
using unitmembers::Hand;
using unitmembers::OnOff;
using unitmembers::OnOffOut;
using unitmembers::Out;

namespace {

// Shared by reading the volume, setting it and choosing its channel. The first two return it with
// kFailedCode, while PutChannelGroup returns it with kRefusedCode.
constexpr const char* kInvalidVolumeGroupText = "Invalid Volume Group";

}  // namespace

// The table is a function-local static, so it is built once on the first call and the returned
// reference stays valid until the program ends. Each row ties a client member to a record field by
// the field's name, so renaming a field in the record means changing the text here too.
const rows::PropertyTable& CCOMTANDUQ45::Properties() {
    using Id = ITANDUQ45::Dispid;
    using namespace unitrows;
    const rows::RecordDescriptor& record = Q45UnitSettingsDescriptor();
    static const rows::PropertyTable table(
        record,
        UnitRows(
            {PlainRow(Id::AECRefChannel, "aecRefChannel"), PlainRow(Id::AECRefGroup, "aecRefGroup"),
             PlainRow(Id::AECRefChannel2, "aecRefChannel2"),
             PlainRow(Id::AECRefGroup2, "aecRefGroup2"),
             PlainRow(Id::VolumeChannel, "volumeChannel"), PlainRow(Id::VolumeGroup, "volumeGroup"),
             PlainRow(Id::CorvadaM4XPresent, "m4xPresent"),
             // Its limit follows the M4X byte; the report is held to it.
             ReportedBy(CheckedRow(Id::MaxMics, "maxMics", PRP_MAXMICS, kdp::cmd::MMAX), 0),
             ReportedBy(CheckedRow(Id::AECMode, "aecMode", PRP_AECMODE, kdp::cmd::AECMODE), 0),
             // Every report of the last preset reaches the clients.
             EqualReportsCount(
                 CommandRow(Id::LastPreset, "lastPreset", PRP_CPRESET, kdp::cmd::CPRESET))}));
    return table;
}

// ---- volume and references ----

HRESULT CCOMTANDUQ45::get_Volume(float* value) {
    // The unit holds no separate answer for its volume: the value read is the current gain of the
    // output or processing block that volumeChannel and volumeGroup point at. When no such child
    // is found, *value is left untouched and the call fails.
    if (value == nullptr) return E_POINTER;
    bool found = false;
    const float gain = VolumeChildGain(&found);
    if (!found) return ReportError(kInvalidVolumeGroupText, kFailedCode);
    *value = gain;
    return S_OK;
}

// Setting the volume really sets the gain of the chosen child. CheckVolume runs before the lock is
// taken, and only its clamped result is used from there on.
HRESULT CCOMTANDUQ45::put_Volume(float value) {
    float clamped = 0;
    if (const HRESULT refused = CheckVolume(value, clamped); refused != S_OK) return refused;
    CTreeGuard guard(*this);
    // The check comes before volume_ is written, so a refused call leaves the held volume as it
    // was.
    if (settings_.volumeGroup != GRP_OUTPUT && settings_.volumeGroup != GRP_PROC_BLOCK)
        return ReportError(kInvalidVolumeGroupText, kFailedCode);
    volume_ = clamped;
    // The command goes out only when the child's gain changed, so setting the same volume twice
    // sends it once.
    if (SetVolumeChildGain(clamped)) SendProperty(PRP_VOLUME);
    return S_OK;
}

// The record's fields are passed by reference, so PutChannelGroup writes straight into settings_.
// The number of channels allowed is worked out from the group first, which is how one helper can
// serve both echo references and the volume.
HRESULT CCOMTANDUQ45::AECRefChannelGroup(std::int16_t channel, EGroup group) {
    return PutChannelGroup(settings_.aecRefChannel, settings_.aecRefGroup, PRP_AECREFCHANNEL,
                           channel, group, Q45AecRefChannels(group), kAecRefInvalidText);
}

HRESULT CCOMTANDUQ45::AECRefChannelGroup2(std::int16_t channel, EGroup group) {
    return PutChannelGroup(settings_.aecRefChannel2, settings_.aecRefGroup2, PRP_AECREFCHANNEL2,
                           channel, group, Q45AecRefChannels(group), kAecRefInvalidText);
}

HRESULT CCOMTANDUQ45::PutVolumeChannelGroup(std::int16_t channel, EGroup group) {
    return PutChannelGroup(settings_.volumeChannel, settings_.volumeGroup, PRP_VOLUMEGROUP, channel,
                           group, Q45VolumeChannels(group), kInvalidVolumeGroupText);
}

// Only a pair the record allows is kept: a group with `channels` (none: refused with
// `groupText`) and a channel among them. Both are stored and sent together.
HRESULT CCOMTANDUQ45::PutChannelGroup(std::uint8_t& heldChannel, std::uint8_t& heldGroup,
                                      EPropertyOrd ordinal, int channel, int group, int channels,
                                      const char* groupText) {
    // The group is judged before the channel, as a group with no channels would otherwise be
    // answered with a range of 1 to 0. With 8 channels, 1 to 8 pass, and 0 and 9 are refused with
    // the range 1 to 8.
    if (channels == 0) return ReportError(groupText, kRefusedCode);
    if (channel < 1 || channel > channels) return RangeError(1, channels);
    CTreeGuard guard(*this);
    heldChannel = static_cast<std::uint8_t>(channel);
    heldGroup = static_cast<std::uint8_t>(group);
    SetDirty(true);
    // SendProperty builds its argument from settings_, so both bytes must be stored before this
    // call. It takes the tree lock again while this method holds it, so the lock has to allow
    // nesting on one thread.
    SendProperty(ordinal);
    return S_OK;
}

// ---- the M4X and the mics ----

HRESULT CCOMTANDUQ45::put_CorvadaM4XPresent(VariantBool value) {
    CTreeGuard guard(*this);
    // The byte is stored first because the limit on mics and MatchM4XMics both depend on it.
    // Clearing it with maxMics at 16 brings the maximum down to 8 and then takes mics 9 to 16 out
    // of the tree.
    settings_.m4xPresent = OnOff(value);
    SetDirty(true);
    // Without the M4X the record allows 8 mics at most: a larger maximum follows.
    const int limit = Q45MaxMicsLimit(settings_.m4xPresent);
    if (settings_.maxMics > limit) StoreRow(Id::MaxMics, limit);
    // The false argument creates missing mics without communication; a presence report from the
    // unit itself passes true.
    MatchM4XMics(false);
    return S_OK;
}

HRESULT CCOMTANDUQ45::put_MaxMics(std::int16_t value) {
    // The lock covers both working out the limit and storing the value, so the M4X byte can't
    // change between the two. Zero is an accepted maximum.
    CTreeGuard guard(*this);
    return PutRow(Id::MaxMics, value,
                  rows::ValueRule::Range(0, Q45MaxMicsLimit(settings_.m4xPresent)));
}

// The M4X getters read the held record and ask the unit for nothing. Until a valid reply has been
// taken, that record is all zeros.
HRESULT CCOMTANDUQ45::get_VersionM4X(UString* value) {
    if (value == nullptr) return E_POINTER;
    CTreeGuard guard(*this);
    *value = platform::decodeCp1252(unitmembers::VersionText(m4x_.version));
    return S_OK;
}

HRESULT CCOMTANDUQ45::get_UnitFlagsM4X(std::int32_t* value) {
    CTreeGuard guard(*this);
    return Out(value, m4x_.unitFlags);
}

HRESULT CCOMTANDUQ45::put_UnitFlagsM4X(std::int32_t value) {
    CTreeGuard guard(*this);
    // This changes only the held copy. HandleM4XReply replaces the whole record when a valid reply
    // differs from it, these flags included.
    m4x_.unitFlags = static_cast<std::uint8_t>(value);
    return S_OK;
}

namespace {

template <std::size_t N>
platform::UString FieldText(const char (&field)[N]) {
    // A field that uses its full width has no terminating zero, so the length is bounded by N. A
    // four-byte field holding "1.20" gives all four characters, and one that starts with a zero
    // gives empty text.
    return platform::decodeCp1252(std::string(field, strnlen(field, N)));
}

}  // namespace

HRESULT CCOMTANDUQ45::get_HostDSPVerM4X(UString* value) {
    if (value == nullptr) return E_POINTER;
    CTreeGuard guard(*this);
    *value = FieldText(m4x_.hostDspVer);
    return S_OK;
}

HRESULT CCOMTANDUQ45::get_SatDSPVerM4X(UString* value) {
    if (value == nullptr) return E_POINTER;
    CTreeGuard guard(*this);
    *value = FieldText(m4x_.satDspVer);
    return S_OK;
}

HRESULT CCOMTANDUQ45::get_FPGAVerM4X(UString* value) {
    if (value == nullptr) return E_POINTER;
    CTreeGuard guard(*this);
    *value = FieldText(m4x_.fpgaVer);
    return S_OK;
}

// ---- children ----

HRESULT CCOMTANDUQ45::get_ChannelCount(EGroup group, std::int16_t* value) {
    if (value == nullptr) return E_POINTER;
    CTreeGuard guard(*this);
    switch (group) {
        case GRP_OUTPUT:
            *value = kOutputs;
            break;
        // The only count here that can change while the program runs: the mics follow the M4X, the
        // others are fixed by the model.
        case GRP_MIC:
            *value = static_cast<std::int16_t>(MicCount());
            break;
        case GRP_PROC_BLOCK:
            *value = kProcBlocks;
            break;
        case GRP_LINE_INPUT:
            *value = kInputs;
            break;
        // These groups have a single block each, so they count as one channel.
        case GRP_MTRX:
        case GRP_TELCOTX:
        case GRP_TELCORX:
        case GRP_HEADSET_OUT:
        case GRP_HEADSET_IN:
        case GRP_USB_OUT:
        case GRP_USB_IN:
            *value = 1;
            break;
        case GRP_VIRTUAL_REF:
            *value = kVirtualRefs;
            break;
        case GRP_PRESET:
            *value = kPresets;
            break;
        // A group this model doesn't have is answered with zero channels and success, not an
        // error, so a client can probe groups freely.
        default:
            *value = 0;
            break;
    }
    return S_OK;
}

HRESULT CCOMTANDUQ45::get_TANDUMic(std::int16_t channel, ComPtr<ITANDUMic>* value) {
    CTreeGuard guard(*this);
    // The bound is the current count, not the size of the array. Without the M4X it is 8, so
    // channel 9 is refused with the range 1 to 8 although mics_ has sixteen slots. Channels start
    // at 1 and slots at 0.
    const int count = MicCount();
    if (channel < 1 || channel > count)
        return ReportError(unitmembers::ChannelRangeText(1, count), kRefusedCode);
    return Hand(mics_[static_cast<std::size_t>(channel - 1)], value);
}

HRESULT CCOMTANDUQ45::get_TANDUTelcoRx(ComPtr<ITANDUTelcoRx>* value) {
    return HandBlock(telcoRx_, value);
}

HRESULT CCOMTANDUQ45::get_TANDUInput(std::int16_t channel, ComPtr<ITANDUInput>* value) {
    return HandBlock(inputs_, kInputs, channel, value);
}

HRESULT CCOMTANDUQ45::get_TANDUOutput(std::int16_t channel, ComPtr<ITANDUOutput>* value) {
    return HandBlock(outputs_, kOutputs, channel, value);
}

HRESULT CCOMTANDUQ45::get_TANDUTelcoTx(ComPtr<ITANDUTelcoTx>* value) {
    return HandBlock(telcoTx_, value);
}

HRESULT CCOMTANDUQ45::get_TANDUPhoneBook(ComPtr<ITANDUPhoneBook>* value) {
    return HandBlock(phoneBook_, value);
}

// The channel is ignored because there is one USB input: any number gives the same block. The USB
// output and both headset blocks work the same way.
HRESULT CCOMTANDUQ45::get_TANDUUsbIn(std::int16_t, ComPtr<ITANDUUsbIn>* value) {
    return HandBlock(usbIn_, value);
}

HRESULT CCOMTANDUQ45::get_TANDUUsbOut(std::int16_t, ComPtr<ITANDUUsbOut>* value) {
    return HandBlock(usbOut_, value);
}

HRESULT CCOMTANDUQ45::get_TANDUPreset(std::int16_t index, ComPtr<ITANDUPreset>* value) {
    return HandBlock(presets_, kPresets, index, value);
}

HRESULT CCOMTANDUQ45::get_TANDUVirtualRef(std::int16_t channel, ComPtr<ITANDUVirtualRef>* value) {
    return HandBlock(virtualRefs_, kVirtualRefs, channel, value);
}

HRESULT CCOMTANDUQ45::get_TANDUProcBlock(std::int16_t channel, ComPtr<ITANDUProcBlock>* value) {
    return HandBlock(procBlocks_, kProcBlocks, channel, value);
}

HRESULT CCOMTANDUQ45::get_TANDUHeadsetIn(std::int16_t, ComPtr<ITANDUHeadsetIn>* value) {
    return HandBlock(headsetIn_, value);
}

HRESULT CCOMTANDUQ45::get_TANDUHeadsetOut(std::int16_t, ComPtr<ITANDUHeadsetOut>* value) {
    return HandBlock(headsetOut_, value);
}
