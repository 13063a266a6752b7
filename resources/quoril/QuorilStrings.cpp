#include "resources/quoril/QuorilStrings.h"

namespace quoril {
namespace {

constexpr StringEntry kServer[] = {
    {3, "Copyright (C) Vantorel. All rights reserved."},
    {4, "Orvanta Protocol Server"},
    {5, "Console"},
    {9, "OrvantaM7X"},
    {10, "3932160"},  // device types 18 to 21
    {16, "OrvantaM9X"},
    {17, "OrvantaNIMBRA"},
};

}  // namespace

std::span<const StringEntry> serverStrings() { return kServer; }

// The configuration program's texts join this table with the program.
std::span<const StringEntry> programStrings() { return {}; }

}  // namespace quoril
