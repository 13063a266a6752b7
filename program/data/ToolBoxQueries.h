#pragma once

#include <string>
#include <vector>

namespace data {

// What the main window's device tool box asks of the type table of a unit's model:
// the two lines of its query, and the fields its tree shows for a type row and for
// a device row (quote marks included).
struct ToolBoxQuery {
    int unitType;
    std::vector<std::string> sql;
    std::string typeRowFields;
    std::string deviceRowFields;
};

// Unit types 2 and 13; null for any other.
const ToolBoxQuery* ToolBoxQueryFor(int unitType);

}  // namespace data
