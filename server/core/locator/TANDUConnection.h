#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class CTANDULocator;

// Connection types a record names.
inline constexpr std::uint32_t kConnTcp = 1;
inline constexpr std::uint32_t kConnSerial = 3;
inline constexpr std::uint32_t kConnUsb = 12;

// One way to reach one unit: how, where, which unit answered there and whether a unit
// object uses it right now. Records have no lock of their own: the locator's list lock
// guards the ones in its list, and a copy belongs to whoever made it.
class CTANDUConnection {
  public:
    static constexpr std::size_t kConnectionStringChars = 259;
    static constexpr std::size_t kNameChars = 31;
    static constexpr std::size_t kLabelChars = 32;
    static constexpr std::size_t kUidChars = 31;

    CTANDUConnection() = default;
    // Every field but the usage count, which starts at 0 for the copy.
    CTANDUConnection(const CTANDUConnection& other);
    CTANDUConnection& operator=(const CTANDUConnection& other);
    CTANDUConnection(CTANDULocator* owner, std::string_view connectionString,
                     std::uint32_t connectionType, std::uint32_t port, std::uint32_t deviceType,
                     std::string_view label, std::string_view uid, std::string_view name,
                     std::uint8_t unitFlags);
    virtual ~CTANDUConnection() = default;

    // Called by the locator just before it takes the record out of its list.
    virtual void OnRemove() {}

    CTANDULocator* GetOwner() const { return owner_; }
    std::uint32_t GetConnectionType() const { return connectionType_; }
    const std::string& GetConnectionString() const { return connectionString_; }
    const std::string& GetName() const { return name_; }
    std::uint32_t GetDeviceType() const { return deviceType_; }
    std::uint32_t GetPort() const { return port_; }
    std::uint32_t GetUsage() const { return usage_; }
    bool IsInUse() const { return inUse_ != 0; }
    std::uint8_t GetUnitFlags() const { return unitFlags_; }
    const std::string& GetLabel() const { return label_; }
    const std::string& GetUID() const { return uid_; }
    // Copies into a caller's buffer of `size` bytes, cut to fit, always terminated.
    void GetLabel(char* out, std::size_t size) const;
    void GetUID(char* out, std::size_t size) const;

    // Texts longer than their field are cut to fit.
    void SetLabel(std::string_view label);
    void SetUID(std::string_view uid);
    void SetName(std::string_view name);
    void SetConnectionString(std::string_view connectionString);
    void SetPort(std::uint32_t port) { port_ = port; }
    void SetDeviceType(std::uint32_t deviceType) { deviceType_ = deviceType; }
    void SetUnitFlags(std::uint8_t unitFlags) { unitFlags_ = unitFlags; }
    void SetInUse(bool inUse) { inUse_ = inUse ? 1 : 0; }
    // Asked to go while in use: the locator takes it out when its use ends.
    bool IsLeavingWhenFree() const { return leavingWhenFree_; }
    void SetLeavingWhenFree(bool leaving) { leavingWhenFree_ = leaving; }

    std::uint32_t IncrementUsage() { return ++usage_; }
    // The remaining count; never below 0.
    std::uint32_t DecrementUsage();

    bool IsPort(std::uint32_t port) const { return port_ == port; }
    // The text equals the connection string, or the name when that is not empty;
    // letter case is ignored.
    bool MatchesAddress(std::string_view text) const;
    // Same connection type, and the same connection string or the same non-empty name;
    // letter case is ignored.
    bool IsSame(const CTANDUConnection& other) const;

  private:
    CTANDULocator* owner_ = nullptr;
    std::string connectionString_;
    std::string name_;
    std::uint32_t deviceType_ = 0;
    std::uint32_t connectionType_ = 0;
    std::uint32_t port_ = 0;
    std::string label_;
    std::string uid_;
    std::uint32_t usage_ = 0;
    std::uint32_t inUse_ = 0;
    std::uint8_t unitFlags_ = 0;
    bool leavingWhenFree_ = false;
};

// Letter case ignored for the ASCII letters, as the units' texts use them.
bool EqualNoCase(std::string_view a, std::string_view b);
