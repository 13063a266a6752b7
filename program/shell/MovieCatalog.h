#pragma once

#include <QByteArray>
#include <memory>

namespace shell {

class MovieView;

// Which native view stands for which movie of the resource library.
class MovieCatalog {
  public:
    static constexpr unsigned kSplashMovie = 192;
    static constexpr unsigned kQ45SystemMovie = 212;
    static constexpr unsigned kQ47SystemMovie = 214;

    // The view of movie `id` drawn with `drawing`; null for a movie without a view.
    static std::unique_ptr<MovieView> create(unsigned id, const QByteArray& drawing);
};

}  // namespace shell
