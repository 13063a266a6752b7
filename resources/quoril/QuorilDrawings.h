#pragma once

#include <span>
#include <string_view>

namespace quoril {

struct DrawingEntry {
    unsigned id;
    std::string_view svg;
};

// The drawings the build embeds from pictures/ and movies/ (files "<id>-<name>.svg").
std::span<const DrawingEntry> programPictures();
std::span<const DrawingEntry> programMovies();

}  // namespace quoril
