/*
 * Creates, checks and byte-swaps the matrix tables. Two cell checks hold the rules, one for the
 * map and one for the crosspoint table, and both the whole-table checks and the single-cell check
 * go through them. The start tables must satisfy the same rules. Rows and columns count from 0,
 * and levels are read in host order, so a received crosspoint table is swapped before it is
 * checked.
 */
#include "server/blocks/MatrixTables.h"

#include <cstring>

#include "server/blocks/BlockNumbering.h"
#include "server/model/records/RecordByteOrder.h"

namespace {

constexpr std::uint8_t kGated = 4;
constexpr std::uint8_t kEnabled = 1;
constexpr std::uint8_t kInvalid = 6;
constexpr std::int16_t kLowestLevel = -6000;
constexpr std::int16_t kHighestLevel = 1200;

std::int16_t LevelAt(const std::uint8_t* cell) {
    std::int16_t level;
    // Cells are 3 bytes long, so a level can sit at an odd address; copying the bytes avoids a
    // misaligned read.
    std::memcpy(&level, cell + 1, sizeof level);
    return level;
}

// Rows 0 to 8, 11 and 12 each have one cell that must hold kInvalid: column 2, 3 and 4
// respectively. Rows 9 and 10 have none. So row 11 accepts only 6 in column 3, and only 0 or 1 in
// column 2.
bool MapCellValid(int row, int column, std::uint8_t status) {
    if (row <= 8) return column == 2 ? status == kInvalid : status <= 1;
    if (row <= 10) return status <= 1;
    if (row == 11) return column == 3 ? status == kInvalid : status <= 1;
    return column == 4 ? status == kInvalid : status <= 1;
}

bool CrosspointCellValid(int row, int column, std::uint8_t status, std::int16_t level) {
    // The level limits apply to every cell, including those with status 0 or kInvalid.
    if (level < kLowestLevel || level > kHighestLevel) return false;
    if (row <= 15) return status == 0 || status == kGated;
    if (row <= 17) return status <= 1;
    // The fixed cell moves one column to the right per row: row 18 has it in column 8, row 23 in
    // column 13.
    return column == row - 10 ? status == kInvalid : status <= 1;
}

}  // namespace

void InitMatrixMap(std::uint8_t* map, int unitType) {
    if (map == nullptr) return;
    static const std::uint8_t rows[kMapRows][kMapColumns] = {
        {1, 1, 6, 1, 1}, {1, 1, 6, 1, 1}, {1, 1, 6, 1, 1}, {1, 1, 6, 1, 1}, {1, 1, 6, 1, 1},
        {1, 1, 6, 1, 1}, {1, 1, 6, 1, 1}, {1, 1, 6, 1, 1}, {1, 1, 6, 1, 1}, {1, 1, 1, 1, 1},
        {1, 0, 1, 1, 1}, {1, 1, 1, 6, 1}, {1, 1, 1, 1, 6}};
    std::memcpy(map, rows, kMatrixMapSize);
    // The cast keeps the low byte, so 277 counts as 21 too. The byte changed is index 45, the
    // first of row 9.
    if (static_cast<std::uint8_t>(unitType) == blocks::kUnitNimbra) map[9 * kMapColumns] = 0;
}

void InitNimbraMatrixMap(std::uint8_t* map) {
    InitMatrixMap(map, blocks::kUnitNimbra);
}

bool IsValidMatrixMap(const std::uint8_t* map) {
    if (map == nullptr) return false;
    for (int row = 0; row < kMapRows; ++row)
        for (int column = 0; column < kMapColumns; ++column)
            if (!MapCellValid(row, column, map[row * kMapColumns + column])) return false;
    return true;
}

void InitMatrixCrosspoints(std::uint8_t* table) {
    if (table == nullptr) return;
    // Clearing first gives every cell status 0 and level 0; set then writes status bytes only. Row
    // 5, column 8 starts at byte (5 * 16 + 8) * 3 = 264.
    std::memset(table, 0, kMatrixCrosspointsSize);
    auto set = [&](int row, std::initializer_list<int> columns, std::uint8_t status) {
        for (int column : columns) table[(row * kCrosspointColumns + column) * 3] = status;
    };
    for (int row = 0; row <= 11; ++row) set(row, {0, 6, 8, 9, 10}, kGated);
    for (int row = 12; row <= 15; ++row) set(row, {1, 6, 8, 9, 10}, kGated);
    set(16, {0, 8, 9, 10}, kEnabled);
    set(17, {1, 8, 9, 10}, kEnabled);
    set(18, {0, 1, 7, 9, 10}, kEnabled);
    set(18, {8}, kInvalid);
    set(19, {0, 1, 7, 8, 10}, kEnabled);
    set(19, {9}, kInvalid);
    set(20, {0, 1, 7, 8, 9}, kEnabled);
    set(20, {10}, kInvalid);
    // Everything else in these rows starts at 0, but this one cell must be kInvalid or the table
    // would fail IsValidMatrixCrosspoints.
    for (int row = 21; row <= 23; ++row) set(row, {row - 10}, kInvalid);
}

bool IsValidMatrixCrosspoints(const std::uint8_t* table) {
    if (table == nullptr) return false;
    for (int row = 0; row < kCrosspointRows; ++row) {
        for (int column = 0; column < kCrosspointColumns; ++column) {
            const std::uint8_t* cell = table + (row * kCrosspointColumns + column) * 3;
            if (!CrosspointCellValid(row, column, cell[0], LevelAt(cell))) return false;
        }
    }
    return true;
}

void SwapMatrixCrosspoints(std::uint8_t* table) {
    if (table == nullptr) return;
    for (std::size_t cell = 0; cell < kMatrixCrosspointsSize; cell += 3)
        SwapWordAt(table + cell + 1);
}

bool IsValidMatrixCell(int unitType, int row, int column, std::uint8_t status, std::int16_t level) {
    switch (unitType) {
        case blocks::kUnitQ47:
        case blocks::kUnitNimbra:
            // Bounds come first because MapCellValid would treat row -1 like rows 0 to 8. The
            // level plays no part for a map.
            if (row < 0 || row >= kMapRows || column < 0 || column >= kMapColumns) return false;
            return MapCellValid(row, column, status);
        case blocks::kUnitQ45:
            if (row < 0 || row >= kCrosspointRows || column < 0 || column >= kCrosspointColumns)
                return false;
            return CrosspointCellValid(row, column, status, level);
        default:
            return false;
    }
}
