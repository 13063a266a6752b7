/*
 * Maps a movie number to a newly made view, which the caller owns. A number without a case gives
 * null, so the result must be tested before use.
 */
#include "program/shell/MovieCatalog.h"

#include "program/shell/Q45SystemView.h"
#include "program/shell/Q47SystemView.h"
#include "program/shell/SplashMovie.h"

namespace shell {

std::unique_ptr<MovieView> MovieCatalog::create(unsigned id, const QByteArray& drawing) {
    switch (id) {
        case kSplashMovie:
            return std::make_unique<SplashMovie>(drawing);
        case kQ45SystemMovie:
            return std::make_unique<Q45SystemView>(drawing);
        case kQ47SystemMovie:
            return std::make_unique<Q47SystemView>(drawing);
        default:
            return nullptr;
    }
}

}  // namespace shell
