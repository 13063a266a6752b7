#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

// The meters a block offers, each with its flag (1 while the unit is asked to report
// it), and the count of further clients using them. The unit is told of the first
// user and of the last one leaving; the count never goes below 0.
namespace blocks {

class MeterUsage {
  public:
    explicit MeterUsage(std::initializer_list<int> offered);

    bool Offers(int type) const;
    // The flag of an offered type; 0 for others.
    std::uint8_t Flag(int type) const;
    // Stores the flag of an offered type; false (nothing stored) for others.
    bool SetFlag(int type, std::uint8_t value);
    void ClearFlags();

    // One more user; true when it is the first (the unit's usage goes up).
    bool Up();
    // One user less; true when the count fell from 1 to 0 (the unit's usage goes down).
    bool Down();
    int Count() const { return count_; }

  private:
    struct Meter {
        int type;
        std::uint8_t flag;
    };
    std::vector<Meter> meters_;
    int count_ = 0;
};

}  // namespace blocks
