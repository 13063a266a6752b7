// The unit records' descriptors against their structs: every byte is one field's (a
// reserved run counts as a field), none twice, none left out. A byte no field covers
// would be zeroed by init, skipped by the check and never swapped, unseen.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "server/units/M4XSettings.h"
#include "server/units/NimbraUnitSettings.h"
#include "server/units/Q45UnitSettings.h"
#include "server/units/Q47UnitSettings.h"

namespace unit_record_layout {

struct Layout {
    const char* name;
    const rows::RecordDescriptor& (*descriptor)();
    std::size_t structSize;
};

void PrintTo(const Layout& layout, std::ostream* out) {
    *out << layout.name;
}

class UnitRecordLayoutTest : public ::testing::TestWithParam<Layout> {};

TEST_P(UnitRecordLayoutTest, FieldsCoverEveryByteOfTheStructExactlyOnce) {
    const Layout& layout = GetParam();
    const rows::RecordDescriptor& record = layout.descriptor();
    EXPECT_EQ(record.size, layout.structSize) << layout.name;
    std::vector<const rows::FieldSpec*> fields;
    for (const rows::FieldSpec& field : record.fields) fields.push_back(&field);
    std::sort(fields.begin(), fields.end(), [](const rows::FieldSpec* a, const rows::FieldSpec* b) {
        return a->offset < b->offset;
    });
    std::size_t next = 0;
    std::size_t widths = 0;
    for (const rows::FieldSpec* field : fields) {
        EXPECT_GT(field->Width(), 0u) << layout.name << " " << field->name;
        EXPECT_EQ(field->offset, next)
            << layout.name << ": " << field->name
            << (field->offset > next ? " leaves a gap before it" : " overlaps the field before it");
        next = field->offset + field->Width();
        widths += field->Width();
    }
    EXPECT_EQ(next, layout.structSize) << layout.name << ": the last field ends elsewhere";
    EXPECT_EQ(widths, layout.structSize) << layout.name;
    EXPECT_TRUE(record.IsWellFormed()) << layout.name;
}

// Rows find their fields by name: a second field of one name would never be reached.
TEST_P(UnitRecordLayoutTest, FieldNamesAreUnique) {
    const Layout& layout = GetParam();
    std::set<std::string> names;
    for (const rows::FieldSpec& field : layout.descriptor().fields)
        EXPECT_TRUE(names.insert(field.name).second) << layout.name << " " << field.name;
}

INSTANTIATE_TEST_SUITE_P(
    Records, UnitRecordLayoutTest,
    ::testing::Values(Layout{"Q45", &Q45UnitSettingsDescriptor, sizeof(Q45UnitSettings)},
                      Layout{"Q47", &Q47UnitSettingsDescriptor, sizeof(Q47UnitSettings)},
                      Layout{"Nimbra", &NimbraUnitSettingsDescriptor, sizeof(NimbraUnitSettings)},
                      Layout{"M4X", &M4XSettingsDescriptor, sizeof(M4XSettings)}),
    [](const ::testing::TestParamInfo<Layout>& param) { return std::string(param.param.name); });

}  // namespace unit_record_layout
