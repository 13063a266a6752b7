#include "program/shell/MovieCatalog.h"

#include "program/shell/SplashMovie.h"

namespace shell {

std::unique_ptr<MovieView> MovieCatalog::create(unsigned id, const QByteArray& drawing) {
    switch (id) {
        case kSplashMovie:
            return std::make_unique<SplashMovie>(drawing);
        default:
            return nullptr;
    }
}

}  // namespace shell
