#include "program/shell/MovieCommand.h"

namespace shell {

void SendMovieCommand(IMovie& movie, const QString& cmd, const QString& arg1, const QString& arg2,
                      const QString& replyCmd) {
    movie.SetVariable(QStringLiteral("OutCmd"), replyCmd);
    // Joined, never formatted: the arguments may hold any text.
    movie.SetVariable(QStringLiteral("InCmd"), cmd + u'|' + arg1 + u'|' + arg2);
}

}  // namespace shell
