#include "server/blocks/TANDUHeadsetOut.h"

#include "server/blocks/HeadsetRows.h"
#include "server/core/kdp/KDPCommandIds.h"

using namespace TANDUServeLib;

namespace {

std::vector<rows::PropertySpec> Rows() {
    using D = TANDUServeLib::ITANDUHeadsetOut::Dispid;
    std::vector<rows::PropertySpec> rows = blocks::HeadsetRows(false);
    // Checked like every on/off member (values above 2 refused), so the record never
    // holds what its check refuses.
    rows.push_back(blocks::HeadsetToggle(D::NOM, "NOM", PRP_NOM, kdp::cmd::NOM, false));
    return rows;
}

}  // namespace

const rows::PropertyTable& CCOMTANDUHeadsetOut::Properties() {
    static const rows::PropertyTable table(HeadsetOutSettingsDescriptor(), Rows());
    return table;
}
