/*
 * Describes the device tables and their type tables as data: columns, limits, defaults and keys.
 * Small helpers fill in one column each, the make functions assemble them into a schema, and the
 * public functions build each schema on first use and hand out the same one from then on. A schema
 * set pairs a device table with its type table and names the type, make, name and default columns,
 * which lets code such as DeviceMerge work on either table without knowing its naming.
 */
#include "program/data/ExternalDeviceSchemas.h"

namespace data {
namespace {

// The values are positional: name, kind, size, required, default, minimum, maximum. A word column
// is required and has neither a default nor limits.
ColumnDef word(std::string name) {
    return {std::move(name), ColumnKind::Word, 0, true, {}, std::nullopt, std::nullopt};
}

// The size counts characters, and DuplicateName cuts a renamed device to it.
ColumnDef text(std::string name, int size, bool required) {
    return {std::move(name), ColumnKind::Text, size, required, {}, std::nullopt, std::nullopt};
}

// Without a default the field gets an empty value, which is not the same as a default of 0. The
// size is for text columns and stays 0 here.
ColumnDef integer(std::string name, std::optional<int> defaultValue, int minimum, int maximum) {
    return {std::move(name),
            ColumnKind::Integer,
            0,
            false,
            defaultValue ? FieldValue(*defaultValue) : FieldValue(),
            minimum,
            maximum};
}

// Same layout as integer, with fractional limits and default.
ColumnDef real(std::string name, std::optional<double> defaultValue, double minimum,
               double maximum) {
    return {std::move(name),
            ColumnKind::Float,
            0,
            false,
            defaultValue ? FieldValue(*defaultValue) : FieldValue(),
            minimum,
            maximum};
}

// An absent default leaves the flag empty rather than false.
ColumnDef boolean(std::string name, std::optional<bool> defaultValue) {
    return {std::move(name),
            ColumnKind::Boolean,
            0,
            false,
            defaultValue ? FieldValue(*defaultValue) : FieldValue(),
            std::nullopt,
            std::nullopt};
}

// Yields 27 columns: 14 listed here, four for each of three filters, and the default flag. The
// names contain spaces and are the ones the rows are matched by, so changing one breaks that
// match.
TableSchema makeExternalDevices() {
    std::vector<ColumnDef> columns = {
        word("Type"),
        text("Make", 32, false),
        text("Name", 32, true),
        integer("Input Gain", 0, -14, 18),
        integer("Input PEQ Hi", 0, -12, 12),
        integer("Input PEQ Med", 0, -12, 12),
        integer("Input PEQ Low", 0, -12, 12),
        integer("Output Gain", 0, -14, 18),
        integer("Output PEQ Hi", 0, -12, 12),
        integer("Output PEQ Med", 0, -12, 12),
        integer("Output PEQ Low", 0, -12, 12),
        boolean("Phantom Power", false),
        integer("Coarse Gain", 0, 0, 56),
        real("Fine Gain", 0.0, -14, 18),
    };
    for (int filter = 1; filter <= 3; ++filter) {
        // Ends in a space, so filter 2 gives "F2 Include", "F2 Frequency", "F2 Gain" and "F2
        // Bandwidth".
        const std::string prefix = "F" + std::to_string(filter) + " ";
        columns.push_back(boolean(prefix + "Include", false));
        // The first filter's frequency has always allowed 0.
        columns.push_back(integer(prefix + "Frequency", 20, filter == 1 ? 0 : 20, 15000));
        columns.push_back(integer(prefix + "Gain", 0, -18, 18));
        // The default sits on the lower limit, so raising the minimum means raising the default
        // with it.
        columns.push_back(real(prefix + "Bandwidth", 0.05, 0.05, 5));
    }
    // Defaults to false, so a row added without naming this column counts as the user's own, not
    // as a shipped one.
    columns.push_back(boolean("Default", false));
    // Make is part of the key although it is not a required column; the same type and name may
    // therefore occur once for each make.
    return TableSchema("External Devices", std::move(columns), {"Type", "Make", "Name"});
}

// Yields 25 columns: 12 listed here, four for each of three filters, and the default flag. Gains
// range from -65 to 20 here, against -14 to 18 in the other device table, so values cannot be
// carried across unchecked.
TableSchema makeProExternalDevices() {
    std::vector<ColumnDef> columns = {
        word("pro_type"),
        text("ped_make", 32, false),
        text("ped_name", 32, true),
        integer("ped_input_gain", 0, -65, 20),
        integer("ped_output_gain", 0, -65, 20),
        integer("ped_eq_low", 0, -12, 12),
        integer("ped_eq_mid", 0, -12, 12),
        integer("ped_eq_high", 0, -12, 12),
        boolean("ped_phantom_power", false),
        integer("ped_coarse_gain", 0, 0, 56),
        boolean("ped_stereo_mode", std::nullopt),
        integer("ped_ptt_threshold", std::nullopt, -100, 0),
    };
    for (int filter = 1; filter <= 3; ++filter) {
        // Filter 2 gives "ped_f2_type", "ped_f2_frequency" and so on.
        const std::string prefix = "ped_f" + std::to_string(filter) + "_";
        columns.push_back(integer(prefix + "type", 0, 0, 11));
        columns.push_back(real(prefix + "frequency", std::nullopt, 20, 20000));
        // Only the first slot's gain has a default.
        columns.push_back(real(prefix + "gain",
                               filter == 1 ? std::optional<double>(0.0) : std::nullopt, -15, 18));
        columns.push_back(real(prefix + "bandwidth", std::nullopt, 0.05, 5));
    }
    columns.push_back(boolean("ped_default", false));
    return TableSchema("ProExternalDevices", std::move(columns),
                       {"pro_type", "ped_make", "ped_name"});
}

TableSchema makeTypes(std::string table, std::string type, std::string name, std::string tag) {
    // Copied before the name is moved into its column below; taken afterwards, the key would no
    // longer name that column.
    std::vector<std::string> key = {type};
    return TableSchema(
        std::move(table),
        {word(std::move(type)), text(std::move(name), 32, true), text(std::move(tag), 16, true)},
        std::move(key));
}

}  // namespace

// Built on the first call and kept until the program ends, so callers may hold the reference. C++
// makes the initialization of such a static safe across threads.
const TableSchema& ExternalDevicesSchema() {
    static const TableSchema schema = makeExternalDevices();
    return schema;
}

const TableSchema& ExternalTypesSchema() {
    static const TableSchema schema = makeTypes("External Types", "type", "name", "tag");
    return schema;
}

const TableSchema& ProExternalDevicesSchema() {
    static const TableSchema schema = makeProExternalDevices();
    return schema;
}

const TableSchema& ProExternalTypesSchema() {
    static const TableSchema schema =
        makeTypes("ProExternalTypes", "pro_type", "pet_name", "pet_tag");
    return schema;
}

// Gives null for a name that none of the four tables has, so the caller must test the result. The
// pointer refers to a shared schema and must not be deleted.
const TableSchema* SchemaByName(const std::string& table) {
    for (const TableSchema* schema : {&ExternalDevicesSchema(), &ExternalTypesSchema(),
                                      &ProExternalDevicesSchema(), &ProExternalTypesSchema()}) {
        if (SameName(schema->name(), table)) return schema;
    }
    return nullptr;
}

// The strings are positional: type, make, name and default column. Each must name a column of the
// device schema, since DeviceMerge looks rows up by them.
const DeviceSchemaSet& ExternalDeviceSet() {
    static const DeviceSchemaSet set{
        ExternalDevicesSchema(), ExternalTypesSchema(), "Type", "Make", "Name", "Default"};
    return set;
}

const DeviceSchemaSet& ProExternalDeviceSet() {
    static const DeviceSchemaSet set{ProExternalDevicesSchema(),
                                     ProExternalTypesSchema(),
                                     "pro_type",
                                     "ped_make",
                                     "ped_name",
                                     "ped_default"};
    return set;
}

}  // namespace data
