#pragma once

#include <cstddef>
#include <cstdint>

// The crosspoint tables of the matrix models. Q47 and Nimbra: a map of 13 rows × 5
// columns, one status byte each, unchanged on the wire. Q45: 24 rows × 16 columns of
// 3 bytes (status, then the level as signed hundredths of a dB), the levels in network
// order on the wire.
inline constexpr int kMapRows = 13;
inline constexpr int kMapColumns = 5;
inline constexpr std::size_t kMatrixMapSize = 65;
inline constexpr int kCrosspointRows = 24;
inline constexpr int kCrosspointColumns = 16;
inline constexpr std::size_t kMatrixCrosspointsSize = 1152;

// Only the unit type 21 (taken as a byte) changes row 9.
void InitMatrixMap(std::uint8_t* map, int unitType);
void InitNimbraMatrixMap(std::uint8_t* map);
bool IsValidMatrixMap(const std::uint8_t* map);
void InitMatrixCrosspoints(std::uint8_t* table);
bool IsValidMatrixCrosspoints(const std::uint8_t* table);
void SwapMatrixCrosspoints(std::uint8_t* table);

// Whether one cell may hold that status and level on the model (2, 13 or 21): the
// tables' checks for a single crosspoint.
bool IsValidMatrixCell(int unitType, int row, int column, std::uint8_t status, std::int16_t level);
