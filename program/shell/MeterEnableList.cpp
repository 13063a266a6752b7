/*
 * Keeps the meter switches in a plain vector that is searched from end to end on each call.
 * AddMeterEnable is the only way in and refuses a key already present, so a key has at most one
 * entry. A key must therefore be added before SetMeterEnable has an effect on it.
 */
#include "program/shell/MeterEnableList.h"

#include <algorithm>

namespace shell {
namespace {

bool sameKey(const MeterEnableList::Entry& entry, TANDUServeLib::EGroup group, std::int16_t channel,
             TANDUServeLib::EMeterType meterType) {
    return entry.group == group && entry.channel == channel && entry.meterType == meterType;
}

}  // namespace

void MeterEnableList::AddMeterEnable(TANDUServeLib::EGroup group, std::int16_t channel,
                                     TANDUServeLib::EMeterType meterType, bool enabled) {
    // The first state added stays: adding a key as true and again as false leaves it true.
    // SetMeterEnable changes it.
    if (MeterEnableExists(group, channel, meterType)) return;
    entries_.push_back({enabled, group, channel, meterType});
}

bool MeterEnableList::MeterEnableExists(TANDUServeLib::EGroup group, std::int16_t channel,
                                        TANDUServeLib::EMeterType meterType) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& entry) {
        return sameKey(entry, group, channel, meterType);
    });
}

void MeterEnableList::SetMeterEnable(TANDUServeLib::EGroup group, std::int16_t channel,
                                     TANDUServeLib::EMeterType meterType, bool enabled) {
    for (Entry& entry : entries_) {
        if (sameKey(entry, group, channel, meterType)) entry.enabled = enabled;
    }
}

bool MeterEnableList::GetMeterEnable(TANDUServeLib::EGroup group, std::int16_t channel,
                                     TANDUServeLib::EMeterType meterType) const {
    auto last = std::find_if(entries_.rbegin(), entries_.rend(), [&](const Entry& entry) {
        return sameKey(entry, group, channel, meterType);
    });
    // An absent key and a disabled one both give false; MeterEnableExists tells them apart.
    return last != entries_.rend() && last->enabled;
}

MeterEnableList& MeterEnableList::instance() {
    // Built on the first call and shared by all callers; the list itself does no locking.
    static MeterEnableList list;
    return list;
}

}  // namespace shell
