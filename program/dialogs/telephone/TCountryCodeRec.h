#pragma once

#include <QString>
#include <array>

namespace dialogs {

// One telephone country the unit knows: its code (the unit's country value) and the
// name the settings list shows.
struct TCountryCodeRec {
    int code;
    const char* name;

    QString Name() const { return QString::fromLatin1(name); }
};

// The thirteen countries in the order the list shows them.
inline constexpr std::array<TCountryCodeRec, 13> kCountryCodes{{
    {1, "US / Canada"},
    {2, "Europe"},
    {3, "Mexico"},
    {4, "Australia / New Zealand"},
    {5, "South Africa"},
    {6, "Japan"},
    {7, "Brazil"},
    {8, "South Korea"},
    {9, "China"},
    {10, "Singapore"},
    {11, "Taiwan"},
    {12, "Hong Kong"},
    {13, "India"},
}};

}  // namespace dialogs
