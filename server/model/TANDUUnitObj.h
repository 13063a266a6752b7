#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "idl/TANDUServeLib.h"
#include "server/core/kdp/KDPBinPacket.h"
#include "server/core/kdp/KDPProtocolCallback.h"
#include "server/core/transport/VTSimpleStream.h"
#include "server/model/UnitEngine.h"

// The outcome of a unit member: code 0 is success, 1 an operation that failed, 2 an
// argument refused; the text is what the client is told.
struct UnitResult {
    unsigned code = 0;
    std::string text;
    bool ok() const { return code == 0; }
    static UnitResult Ok() { return {}; }
};

// The part every unit model shares: the report side of its connection engine, the
// members of the unit interface whose behaviour is the same in every model, uploads,
// reset, logs, the clock, usage counting and the text helpers. The model class (over
// CTANDUBaseObj and the automation shell) gives the hooks below: its events, its
// packet handler, its quality and its record's reporting switches.
//
// Threads: client calls arrive on automation threads, reports on the engine's reader
// thread; the unit's own fields are guarded by one lock, never held while an event is
// raised or the engine is called.
class CTANDUUnitObj : public kdp::CKDPProtocolCallback {
  public:
    using EPropertyOrd = TANDUServeLib::EPropertyOrd;
    using EQuality = TANDUServeLib::EQuality;
    using PacketPtr = std::shared_ptr<kdp::CKDPBinPacket>;
    using EngineFactory = std::function<std::unique_ptr<IUnitEngine>(kdp::CKDPProtocolCallback*)>;

    static constexpr std::size_t kDescriptionSize = 256;
    static constexpr std::size_t kChildNameSize = 81;
    static constexpr std::size_t kLoginSize = 13;
    static constexpr std::size_t kUploadMessageChars = 60;
    static constexpr std::size_t kConnectionStringSize = 260;
    static constexpr std::size_t kFileReadPiece = 10240;
    static constexpr std::size_t kFirmwareBlockSize = 9984;
    static constexpr std::uint8_t kFirmwareChannel = 3;
    static constexpr std::uint8_t kSkinChannel = 2;
    static constexpr std::uint8_t kFirmwareM4XChannel = 6;
    static constexpr std::uint32_t kUploadGroup = TANDUServeLib::GRP_ZEMBRANET;
    static constexpr int kLostCode = -111;
    static constexpr int kLogSaveCode = -110;
    static constexpr int kFirstPreset = 1;
    static constexpr int kLastPreset = 4;
    static constexpr int kMaxClockYear = 2037;
    static constexpr int kMinClockYear = 1970;
    // How long the destructor lets an orderly close take before it closes by force:
    // past the engine's own longest wait (a block of the largest size).
    static constexpr std::chrono::milliseconds kCloseWait{20000};
    static constexpr std::chrono::milliseconds kClosePoll{50};

    // Without a factory the unit makes its real engine (CKDPProtocol).
    explicit CTANDUUnitObj(EngineFactory factory = {});
    // Closes the engine (CloseEngine) unless the model already did.
    ~CTANDUUnitObj() override;
    CTANDUUnitObj(const CTANDUUnitObj&) = delete;
    CTANDUUnitObj& operator=(const CTANDUUnitObj&) = delete;

    // ---- the engine's reports ----
    void OnAsyncUpdate(int percent, const std::string& message) override;
    void OnAsyncError(int code, const std::string& text) override;
    void OnAnimateComm() override;
    void OnAsyncFinish(bool success, const std::string& text) override;
    void OnRequestUserPassword() override;
    // Once per connection: the engine is marked lost and AsyncError -111 raised.
    void OnConnectionLost(const std::string& text) override;
    void GetUserPassword(std::string& user, std::string& password) override;
    void OnCommStateChanged(int state) override;
    void OnPacket(std::shared_ptr<kdp::CKDPBinPacket> packet) override;
    void OnUnitSilent() override;
    // The unit has answered nothing since its connect: its reads end without being
    // asked again, until it is heard (a packet) or connects again.
    bool UnitSilent() const;

    // ---- what blocks tell their unit ----
    virtual void OnChildNameChanged(std::uint32_t group, std::uint16_t channel,
                                    std::string_view name);
    virtual void OnChildPropertyChanged(std::uint32_t group, std::uint16_t channel,
                                        EPropertyOrd property);
    virtual void IncrementMeterUsage();
    virtual void DecrementMeterUsage();

    // ---- connection ----
    // Closes the link in order when it is up, polling every kClosePoll on the clock;
    // after kCloseWait it is closed by force and that is logged. Then no report reaches
    // the unit. The model calls it while it is still whole (its destruction), as the
    // reports end in its hooks.
    void CloseEngine();
    UnitResult AsyncConnect();
    UnitResult AsyncDisconnect();
    bool UnitHasComm() const;
    // Stamps the model's device type and the unit's id on the packet and queues it;
    // true when the engine took it.
    bool SendToEngine(const PacketPtr& packet, int priority);
    virtual void BuildSerialConnectionString(int baud, bool flow);

    // ---- stored texts and values ----
    std::string Description() const;
    UnitResult PutDescription(std::string_view text);
    std::string TCPUser() const;
    void PutTCPUser(std::string_view text);
    std::string TCPPass() const;
    void PutTCPPass(std::string_view text);
    int ConnectionType() const;
    void PutConnectionType(int type);
    // What the members accept, and so what a document or the clipboard may hold.
    static bool IsKnownConnectionType(int type);
    static bool IsValidLastReportRate(int rate);
    std::string ConnectionString() const;
    void PutConnectionString(std::string_view text);
    std::uint32_t ChildGroup() const;
    void PutChildGroup(std::uint32_t group);
    std::uint16_t ChildChannel() const;
    void PutChildChannel(std::uint16_t channel);
    std::string ChildName() const;
    EPropertyOrd ChildPropID() const;
    void PutChildPropID(EPropertyOrd property);
    std::uint8_t AggregateMute() const;
    void SetAggregateMute(std::uint8_t mute);

    // ---- uploads ----
    struct UploadState {
        std::uint16_t channel = 0;
        bool finished = false;
        std::uint32_t group = kUploadGroup;
        std::string message;
        std::uint16_t percent = 0;
        std::uint16_t status = 0;
    };
    UploadState Upload() const;
    UnitResult AsyncUploadFirmware(std::string_view path);
    UnitResult AsyncUploadHTMLSkin(std::string_view path);
    UnitResult AsyncUploadFirmwareM4X(std::string_view path);
    UnitResult AsyncCancelUpload(std::uint32_t group, std::uint16_t channel);

    // ---- reset, checks, logs, presets ----
    UnitResult AsyncReset();
    UnitResult AsyncSysChecks(std::int32_t mask);
    void ResetDuvuz();
    UnitResult AsyncDownloadLog(std::string_view path);
    void AsyncClearLog();
    static UnitResult CheckPresetIndex(int index);
    // Connected: the unit recalls its own stored preset (CPRESET).
    UnitResult RecallPresetOnUnit(int index);

    // ---- clock ----
    UnitResult PutClock(std::string_view text);
    std::string Clock() const;
    // Send: ask the unit for its clock and answer empty; otherwise the last snapshot
    // (connected) or the PC's time in the unit's zone.
    std::string GetRealTimeClock(bool send);
    std::int64_t ClockOffset() const;

    // ---- usage counting ----
    void IncrementUsage();
    void DecrementUsage();
    int GateUsage() const;
    int MeterUsage() const;

    // ---- text helpers ----
    // "MM/DD/YYYY HH:MM:SS" (two-digit years allowed: below 50 they are 20xx) to
    // seconds since 1970, read as local time. Refusals carry the member's texts.
    static UnitResult ParseClockText(std::string_view text, std::int64_t* seconds);
    // "%d.%d.%d" as (major << 16) + (minor << 8) + patch; missing parts count 0.
    static std::uint32_t ParseVersionText(std::string_view text);
    // 0 when major and minor agree; otherwise 1 and `out` holds the explanation.
    static int CheckFirmwareVersion(std::string_view expected, std::string_view unitVersion,
                                    std::string_view deviceName, std::string_view productName,
                                    std::string& out);
    // One file entry (name, time of change in UTC, size and bytes, big-endian).
    static bool AppendFileToStream(const std::string& path, std::string_view name,
                                   CVTSimpleStream& stream);

  protected:
    // ---- the model's side ----
    virtual void FireSiteDataChanged(EPropertyOrd property, bool direct) = 0;
    virtual void FireAsyncUpdate(const std::string& message, int percent) = 0;
    virtual void FireAsyncFinish(bool success, const std::string& message) = 0;
    virtual void FireAsyncError(int code, const std::string& message) = 0;
    virtual void FireAnimateComm() = 0;
    virtual void FireAsyncRequestUserPassword() = 0;
    virtual void FireAsyncSysResult(std::int16_t check, bool pass, const std::string& message) = 0;
    // The model's SetHasComm and packet handler.
    virtual void SetUnitHasComm(int up) = 0;
    virtual bool HandleUnitPacket(const PacketPtr& packet) = 0;
    virtual void SetUnitQuality(EQuality quality) = 0;
    virtual EQuality UnitBaseQuality() = 0;
    virtual int UnitObjectType() const = 0;
    virtual std::uint8_t UnitDeviceId() const = 0;
    virtual std::weak_ptr<kdp::IKDPPacketSource> UnitPacketSource() const = 0;
    // The record's switches that usage counting turns.
    virtual void SetGateReport(bool on) = 0;
    virtual void EnableLevelReports() = 0;
    virtual void ClearLevelReports() = 0;
    // The record's time zone (seconds) and daylight switch.
    virtual std::int32_t UnitTimeZone() const { return 0; }
    virtual bool UnitDaylight() const { return false; }
    virtual void SetLastPreset(int index) { (void)index; }
    // True for a model whose upload percent never goes back within an upload, and
    // whose progress reports name channels 0-4 only (see HandleRisingUploadUpdate).
    virtual bool UploadProgressOnlyRises() const { return false; }

    // The reports every model handles alike (DUPDATE, SYSRESULT, UCLOCK, CLOCK, the log
    // reply); true when the packet was one of them.
    bool HandleSharedReport(const PacketPtr& packet);

  private:
    UnitResult UploadFile(std::string_view path, std::uint8_t channel);
    void HandleUploadUpdate(const kdp::CKDPBinPacket& packet);
    bool HandleRisingUploadUpdate(const kdp::CKDPBinPacket& packet);
    static constexpr int kRisingUploadChannels = 5;
    void HandleSysResult(const kdp::CKDPBinPacket& packet);
    void HandleUnitClock(const kdp::CKDPBinPacket& packet);
    void HandleLogReply(const kdp::CKDPBinPacket& packet);
    bool SendCommand(std::uint16_t command, std::uint32_t value, int priority);
    static std::int64_t PcNow();

    mutable std::mutex mutex_;
    char description_[kDescriptionSize] = {};
    std::uint32_t childGroup_ = 0;
    std::uint16_t childChannel_ = 1;
    char childName_[kChildNameSize] = {};
    EPropertyOrd childPropID_ = TANDUServeLib::PRP_NONE;
    char user_[kLoginSize] = {};
    char password_[kLoginSize] = {};
    UploadState upload_;
    char connectionString_[kConnectionStringSize] = {};
    int connectionType_ = TANDUServeLib::CONN_NONE;
    bool lost_ = false;
    bool silent_ = false;
    std::uint8_t mute_ = 0;
    int meterUsage_ = 0;
    int gateUsage_ = 0;
    std::uint32_t unitClock_ = 0;
    std::int64_t clockOffset_ = 0;
    struct RealTimeClock {
        std::int64_t time = 0;
        bool daylight = false;
        std::int32_t zone = 0;
        bool pending = false;
    } realTimeClock_;
    std::string logFile_;
    std::unique_ptr<IUnitEngine> engine_;
};
