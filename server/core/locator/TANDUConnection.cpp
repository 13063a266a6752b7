/*
 * Keeps the record of one way to reach a unit: its texts are cut to fixed lengths on the way in,
 * and two records are compared by address without regard to letter case. The usage count belongs
 * to the place where a record is stored rather than to its contents, so copying and assigning
 * reset it to 0 while the in-use flag is carried over. Code that stores a copy has to count its
 * own reference afterwards.
 */
#include "server/core/locator/TANDUConnection.h"

#include <algorithm>
#include <cctype>

#include "server/core/text/TextConvert.h"

namespace {

// Leaves room for the terminator: "ABCDEF" into 4 bytes gives "ABC" and a zero byte. A null buffer
// or a size of 0 writes nothing.
void copyOut(const std::string& text, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return;
    const std::size_t n = std::min(text.size(), size - 1);
    text.copy(out, n);
    out[n] = '\0';
}

}  // namespace

// The sizes are compared first because std::equal gets no end for b and would read past a shorter
// one. The casts keep negative char values away from tolower, for which they are undefined.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

CTANDUConnection::CTANDUConnection(const CTANDUConnection& other)
    : owner_(other.owner_),
      connectionString_(other.connectionString_),
      name_(other.name_),
      deviceType_(other.deviceType_),
      connectionType_(other.connectionType_),
      port_(other.port_),
      label_(other.label_),
      uid_(other.uid_),
      usage_(0),
      inUse_(other.inUse_),
      unitFlags_(other.unitFlags_),
      leavingWhenFree_(other.leavingWhenFree_) {}

CTANDUConnection& CTANDUConnection::operator=(const CTANDUConnection& other) {
    if (this != &other) {
        owner_ = other.owner_;
        connectionString_ = other.connectionString_;
        name_ = other.name_;
        deviceType_ = other.deviceType_;
        connectionType_ = other.connectionType_;
        port_ = other.port_;
        label_ = other.label_;
        uid_ = other.uid_;
        // The target's own count is lost too, so assigning over a counted record drops the
        // references it held.
        usage_ = 0;
        inUse_ = other.inUse_;
        unitFlags_ = other.unitFlags_;
        leavingWhenFree_ = other.leavingWhenFree_;
    }
    return *this;
}

CTANDUConnection::CTANDUConnection(CTANDULocator* owner, std::string_view connectionString,
                                   std::uint32_t connectionType, std::uint32_t port,
                                   std::uint32_t deviceType, std::string_view label,
                                   std::string_view uid, std::string_view name,
                                   std::uint8_t unitFlags)
    : owner_(owner),
      connectionString_(cutToBytes(connectionString, kConnectionStringChars)),
      name_(cutToBytes(name, kNameChars)),
      deviceType_(deviceType),
      connectionType_(connectionType),
      port_(port),
      label_(cutToBytes(label, kLabelChars)),
      uid_(cutToBytes(uid, kUidChars)),
      unitFlags_(unitFlags) {}

void CTANDUConnection::GetLabel(char* out, std::size_t size) const {
    copyOut(label_, out, size);
}

void CTANDUConnection::GetUID(char* out, std::size_t size) const {
    copyOut(uid_, out, size);
}

void CTANDUConnection::SetLabel(std::string_view label) {
    label_ = cutToBytes(label, kLabelChars);
}

void CTANDUConnection::SetUID(std::string_view uid) {
    uid_ = cutToBytes(uid, kUidChars);
}

void CTANDUConnection::SetName(std::string_view name) {
    name_ = cutToBytes(name, kNameChars);
}

void CTANDUConnection::SetConnectionString(std::string_view connectionString) {
    connectionString_ = cutToBytes(connectionString, kConnectionStringChars);
}

std::uint32_t CTANDUConnection::DecrementUsage() {
    // The count is unsigned: without this test a surplus release would wrap 0 to 4294967295.
    if (usage_ > 0) --usage_;
    return usage_;
}

bool CTANDUConnection::MatchesAddress(std::string_view text) const {
    // A nameless record must not match an empty text through its empty name, hence the test before
    // the second comparison.
    return EqualNoCase(text, connectionString_) || (!name_.empty() && EqualNoCase(text, name_));
}

bool CTANDUConnection::IsSame(const CTANDUConnection& other) const {
    // The same text under another connection type is another way to the unit, so it never counts
    // as the same record.
    if (connectionType_ != other.connectionType_) return false;
    return EqualNoCase(connectionString_, other.connectionString_) ||
           (!name_.empty() && EqualNoCase(name_, other.name_));
}
