#pragma once

#include <QByteArray>
#include <memory>

namespace shell {

class MovieView;

// Which native view stands for which movie of the resource library.
class MovieCatalog {
  public:
    static constexpr unsigned kSplashMovie = 192;

    // The view of movie `id` drawn with `drawing`; null for a movie without a view.
    static std::unique_ptr<MovieView> create(unsigned id, const QByteArray& drawing);
};

}  // namespace shell
