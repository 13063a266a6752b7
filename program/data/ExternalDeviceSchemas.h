#pragma once

#include <string>

#include "program/data/TableSchema.h"

namespace data {

// The tables of the external-device database: for unit type 2 "External Devices"
// with "External Types", for unit type 13 "ProExternalDevices" with
// "ProExternalTypes".
const TableSchema& ExternalDevicesSchema();
const TableSchema& ExternalTypesSchema();
const TableSchema& ProExternalDevicesSchema();
const TableSchema& ProExternalTypesSchema();

// The schema of a table by its name; null for another name.
const TableSchema* SchemaByName(const std::string& table);

// One unit model's pair of tables and the columns its algorithms name.
struct DeviceSchemaSet {
    const TableSchema& devices;
    const TableSchema& types;
    std::string typeColumn;     // "Type" / "pro_type"
    std::string makeColumn;     // "Make" / "ped_make"
    std::string nameColumn;     // "Name" / "ped_name"
    std::string defaultColumn;  // "Default" / "ped_default"
};

const DeviceSchemaSet& ExternalDeviceSet();     // unit type 2
const DeviceSchemaSet& ProExternalDeviceSet();  // unit type 13

}  // namespace data
