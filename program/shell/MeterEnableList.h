#pragma once

#include <cstdint>
#include <vector>

#include "idl/TANDUServeLib.h"

namespace shell {

// Which meters the user switched on, keyed by group, channel and meter type, so a
// settings window reopens with its meter boxes as they were. The main window fills
// it when a unit or document opens and empties it when it closes.
class MeterEnableList {
  public:
    struct Entry {
        bool enabled;
        TANDUServeLib::EGroup group;
        std::int16_t channel;
        TANDUServeLib::EMeterType meterType;
    };

    // Appends an entry unless one with that key exists.
    void AddMeterEnable(TANDUServeLib::EGroup group, std::int16_t channel,
                        TANDUServeLib::EMeterType meterType, bool enabled);
    bool MeterEnableExists(TANDUServeLib::EGroup group, std::int16_t channel,
                           TANDUServeLib::EMeterType meterType) const;
    // Sets every entry with that key; adds nothing for a key that is absent.
    void SetMeterEnable(TANDUServeLib::EGroup group, std::int16_t channel,
                        TANDUServeLib::EMeterType meterType, bool enabled);
    // The last entry with that key; false when there is none.
    bool GetMeterEnable(TANDUServeLib::EGroup group, std::int16_t channel,
                        TANDUServeLib::EMeterType meterType) const;
    void ClearMeterEnables() { entries_.clear(); }

    const std::vector<Entry>& entries() const { return entries_; }

    // The program's one list.
    static MeterEnableList& instance();

  private:
    std::vector<Entry> entries_;
};

}  // namespace shell
