/*
 * Finds the unit above a block and reports to it when the block's record never came.
 */
#include "server/blocks/BlockUnit.h"

#include "server/blocks/BlockNumbering.h"
#include "server/model/TANDUBaseObj.h"

namespace blocks {

IBlockUnit* ParentUnit(CTANDUBaseObj& block) {
    CTANDUBaseObj* parent = block.GetParent();
    if (parent == nullptr || parent->GetDepth() != 0 || !IsUnitType(parent->GetTypeID()))
        return nullptr;
    // The cast gives null for a parent with a unit's type number that does not implement
    // IBlockUnit, so callers must test the result.
    return dynamic_cast<IBlockUnit*>(parent);
}

void TellRecordNotSent(CTANDUBaseObj& block, int channel, std::uint32_t group) {
    if (IBlockUnit* unit = ParentUnit(block))
        unit->OnAsyncError(kRecordNotSentError, ChannelGroupText(channel, group) +
                                                    "the unit did not send the block's settings.");
}

}  // namespace blocks
