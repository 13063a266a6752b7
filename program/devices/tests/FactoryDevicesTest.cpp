/*
 * Drops every device of the factory tables onto a target that suits its type and expects no
 * message box. Each table row becomes a DeviceRow, its type code becomes a tag, and both go
 * through BeginDrag and DropDevice of the fixture's applier. The unit has to be opened first,
 * because the applier works on it and unitType_ selects the name column used in failure traces.
 */
#include "program/data/ExternalDeviceSchemas.h"
#include "program/data/TableCursor.h"
#include "program/data/TableFiles.h"
#include "program/devices/tests/DeviceApplierTestSupport.h"

namespace devices::test {
namespace {

// Every shipped device of a model, dropped where it belongs.
class FactoryDevicesTest : public DeviceApplierFixture {
  protected:
    void DropEvery(const data::DeviceSchemaSet& set, const std::string& typeColumn,
                   const std::function<QString(int type)>& target) {
        data::TableCursor rows(set.devices, data::TableFile(FACTORY_FOLDER, set.devices.name()));
        rows.open();
        int dropped = 0;
        for (rows.first(); !rows.eof(); rows.next()) {
            const auto type = static_cast<int>(rows.field(typeColumn).asInteger());
            const DeviceRow row = DeviceRow::FromCursor(rows);
            SCOPED_TRACE(rows.field(set.makeColumn).asText() + " " +
                         row.field(unitType_ == kUnitTypeQ45 ? "ped_name" : "Name").asText());
            applier_.BeginDrag(DeviceCodeToTag(type), row);
            applier_.DropDevice(target(type));
            EXPECT_TRUE(presenter_.boxes.empty())
                << (presenter_.boxes.empty() ? "" : presenter_.boxes[0].text.toStdString());
            // Emptied after each row, so that one refused device is not reported again for the
            // rows after it.
            presenter_.boxes.clear();
            ++dropped;
        }
        // Keeps an empty or nearly empty table from passing unnoticed, since the loop would then
        // check next to nothing.
        EXPECT_GT(dropped, 10);
    }
};

TEST_F(FactoryDevicesTest, EveryShippedQ45DeviceIsTaken) {
    OpenQ45();
    assignment_ = {1, 1, 2, 2};
    DropEvery(data::ProExternalDeviceSet(), "pro_type", [](int type) {
        // Codes 5 and 6 are the microphone tags, which an output refuses; the other codes are all
        // accepted on "O1".
        return type >= 5 ? QStringLiteral("M1") : QStringLiteral("O1");
    });
}

TEST_F(FactoryDevicesTest, EveryShippedQ47DeviceIsTaken) {
    OpenQ47();
    DropEvery(data::ExternalDeviceSet(), "Type", [](int type) {
        // AMP, code 4, is refused on "LineBoth" and so gets an output target.
        return type == 5 ? QStringLiteral("MicA1")
                         : type == 4 ? QStringLiteral("RecordOutput") : QStringLiteral("LineBoth");
    });
}

}  // namespace
}  // namespace devices::test
