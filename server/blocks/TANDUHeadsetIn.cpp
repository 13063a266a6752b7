#include "server/blocks/TANDUHeadsetIn.h"

#include "server/blocks/HeadsetRows.h"

using namespace TANDUServeLib;

namespace {

constexpr std::uint16_t kTelcoLevelControl = 80;
constexpr std::uint16_t kTlec = 124;
constexpr std::uint16_t kTnlp = 131;

std::vector<blocks::PropertySpec> Rows() {
    using D = TANDUServeLib::ITANDUHeadsetIn::Dispid;
    std::vector<blocks::PropertySpec> rows = blocks::HeadsetRows(true);
    rows.push_back(blocks::HeadsetToggle(D::LevelControl, "LevelControl", PRP_TELCOLVLCTRL,
                                         kTelcoLevelControl, true));
    rows.push_back(blocks::HeadsetToggle(D::TLEC, "TLEC", PRP_TLEC, kTlec, true));
    rows.push_back(blocks::HeadsetToggle(D::TNLP, "TNLP", PRP_TNLP, kTnlp, true));
    return rows;
}

}  // namespace

const blocks::PropertyTable& CCOMTANDUHeadsetIn::Properties() {
    static const blocks::PropertyTable table(HeadsetInSettingsDescriptor(), Rows());
    return table;
}
