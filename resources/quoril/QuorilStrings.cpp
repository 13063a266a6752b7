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

// The configuration program's texts. String 10 enables unit types 2 (bit 18) and
// 13 (bit 19); dialog filters take the form "description|patterns|...".
constexpr StringEntry kProgram[] = {
    {3, "Copyright (C) Vantorel. All rights reserved."},
    {5, "Orvanta"},
    {6, "Q47"},
    {7, "Q45"},
    {8, "Orvanta-zh.html"},
    {10, "786432"},
    {15, "Orvanta-en.html"},
    {16, "q45"},
    {24, "Orvanta documents (*.q45;*.q47)|*.q45;*.q47|All files (*)|*"},
    {33, "q47"},
    {34, "Crosspoint Matrix"},
    {36, "Q47 documents (*.q47)|*.q47|All files (*)|*"},
    {37, "Q45 documents (*.q45)|*.q45|All files (*)|*"},
    {38, "q45"},
};

}  // namespace

std::span<const StringEntry> serverStrings() {
    return kServer;
}
std::span<const StringEntry> programStrings() {
    return kProgram;
}

}  // namespace quoril
