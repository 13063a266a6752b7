#pragma once

#include <QString>

#include "program/shell/IMovie.h"

namespace shell {

// Sets OutCmd to `replyCmd`, then InCmd to "cmd|arg1|arg2"; a movie that answers
// has its answer in OutArg right after the call.
void SendMovieCommand(IMovie& movie, const QString& cmd, const QString& arg1 = QString(),
                      const QString& arg2 = QString(), const QString& replyCmd = QString());

}  // namespace shell
