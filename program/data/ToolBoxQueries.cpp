/*
 * Keeps the fixed tool box query of each known unit type and finds one by a linear search. The
 * table is a static local, so a returned pointer outlives the call.
 */
#include "program/data/ToolBoxQueries.h"

namespace data {

const ToolBoxQuery* ToolBoxQueryFor(int unitType) {
    static const ToolBoxQuery kQueries[] = {
        {2,
         {R"(SELECT type, name, tag from "external types")", "ORDER BY name"},
         R"("Name")",
         R"("Make" "Name")"},
        {13,
         {R"(SELECT pro_type, pet_name, pet_tag from "ProExternalTypes")", "ORDER BY pet_name"},
         R"("pet_name")",
         R"("ped_make" "ped_name")"},
    };
    for (const ToolBoxQuery& query : kQueries) {
        if (query.unitType == unitType) return &query;
    }
    return nullptr;
}

}  // namespace data
