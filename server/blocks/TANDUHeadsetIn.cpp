/*
 * Builds the headset input's property table by adding three switches, each with its own ordinal
 * and command, to the common headset rows.
 */
#include "server/blocks/TANDUHeadsetIn.h"

#include "server/blocks/HeadsetRows.h"
#include "server/core/kdp/KDPCommandIds.h"

using namespace TANDUServeLib;

namespace {

std::vector<rows::PropertySpec> Rows() {
    using D = TANDUServeLib::ITANDUHeadsetIn::Dispid;
    std::vector<rows::PropertySpec> rows = blocks::HeadsetRows(true);
    rows.push_back(blocks::HeadsetToggle(D::LevelControl, "LevelControl", PRP_TELCOLVLCTRL,
                                         kdp::cmd::TELCOLVLCTRL, true));
    rows.push_back(blocks::HeadsetToggle(D::TLEC, "TLEC", PRP_TLEC, kdp::cmd::TLEC, true));
    rows.push_back(blocks::HeadsetToggle(D::TNLP, "TNLP", PRP_TNLP, kdp::cmd::TNLP, true));
    return rows;
}

}  // namespace

const rows::PropertyTable& CCOMTANDUHeadsetIn::Properties() {
    // Rows() runs once, on the first call; later calls return the same table, so the reference
    // stays valid while the program runs.
    static const rows::PropertyTable table(HeadsetInSettingsDescriptor(), Rows());
    return table;
}
