#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "server/blocks/NimbraUsbInSettings.h"
#include "server/blocks/TUsbInBlock.h"

// The USB input of a Nimbra (group 29, channel 1): a USB input that also carries the keys
// of a desktop conferencing client, which the unit's buttons and remote control drive on
// the computer (hold, data sharing, video, session, answer and terminate by call type,
// invite, contact list, video size, arrows, texts to type, the call duration).
class CCOMTANDUNimbraUsbIn
    : public TUsbInBlock<CCOMTANDUNimbraUsbIn, TANDUServeLib::ITANDUNimbraUsbIn,
                         TANDUServeLib::CLSID_TANDUNimbraUsbIn> {
  public:
    static constexpr const char* kTypeName = "Usb In";
    static constexpr eObjectType kTypeId = TANDUServeLib::ID_TANDUNimbraUsbIn;
    static constexpr const char* kInvalidText = blocks::kInvalidUsbInObject;
    // Unlike the other USB inputs, documents keep the call line as it stands.
    static constexpr bool kDocumentsHoldCall = true;
    // The texts the client types, as many characters as the unit takes.
    static constexpr std::size_t kTextChars = 32;
    static constexpr std::size_t kCallDurationChars = 8;
    static const rows::PropertyTable& Properties();
    static void InitSettings(std::uint8_t* record) { InitNimbraUsbInSettings(record); }
    static bool IsValidSettings(const std::uint8_t* record) {
        return IsValidNimbraUsbInSettings(record);
    }

    using EOCSCallType = TANDUServeLib::EOCSCallType;
    using EOCSVideoSize = TANDUServeLib::EOCSVideoSize;

    // ---- ITANDUNimbraUsbIn ----
    HRESULT OCSInvite() override { return Key(TANDUServeLib::PRP_OINVITE); }
    HRESULT OCSLaunchContactList() override { return Key(TANDUServeLib::PRP_OCONTACT); }
    HRESULT OCSUpArrow() override { return Key(TANDUServeLib::PRP_OUPARR); }
    HRESULT OCSDownArrow() override { return Key(TANDUServeLib::PRP_ODNARR); }
    HRESULT OCSRightArrow() override { return Key(TANDUServeLib::PRP_ORTARR); }
    HRESULT OCSLeftArrow() override { return Key(TANDUServeLib::PRP_OLFARR); }
    HRESULT OCSEscapeArrow() override { return Key(TANDUServeLib::PRP_OESC); }
    HRESULT OCSEnterArrow() override { return Key(TANDUServeLib::PRP_OENTER); }
    HRESULT OCSSendString(const UString& newVal) override;
    HRESULT OCSSendPin(const UString& newVal) override;
    HRESULT OCSAllowMeeting(const UString& newVal) override;
    HRESULT get_OCSCallDur(UString* value) override;

    // The text last given to type, the PIN and the meeting text.
    std::string TypedText();
    std::string Pin();
    std::string MeetingText();

    // ---- the USB input's hooks ----
    // The client's keys and texts the unit reports: its members checked against their
    // record's range, the texts and the call duration kept as they came.
    static std::span<const blocks::OwnCommand<CCOMTANDUNimbraUsbIn>> OwnCommands();
    PacketPtr NewOwnPacket(EPropertyOrd ordinal);

  private:
    HRESULT Key(EPropertyOrd ordinal);
    HRESULT SendText(std::string& member, EPropertyOrd ordinal, const UString& value);
    bool TakeCheckedReport(kdp::CKDPBinPacket& packet);
    bool TakeCallDuration(kdp::CKDPBinPacket& packet);
    bool TakeTypedText(kdp::CKDPBinPacket& packet);
    bool TakePin(kdp::CKDPBinPacket& packet);
    bool TakeMeetingText(kdp::CKDPBinPacket& packet);
    bool TakeText(kdp::CKDPBinPacket& packet, std::string& member, std::size_t chars,
                  EPropertyOrd ordinal);

    std::string typed_;
    std::string pin_;
    std::string meeting_;
    std::string callDuration_;
};
