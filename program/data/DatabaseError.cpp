/*
 * Sorts SQLite result codes into the kinds of failure callers act on.
 */
#include "program/data/DatabaseError.h"

#include <sqlite3.h>

namespace data {

bool DatabaseError::isKeyViolation() const {
    return code_ == SQLITE_CONSTRAINT_UNIQUE || code_ == SQLITE_CONSTRAINT_PRIMARYKEY;
}

bool DatabaseError::isConstraintViolation() const {
    // The low byte of an extended code is its primary code. SQLITE_CONSTRAINT_UNIQUE is 2067, and
    // 2067 & 0xff is 19, SQLITE_CONSTRAINT, so a key violation is true here too.
    return (code_ & 0xff) == SQLITE_CONSTRAINT;
}

bool DatabaseError::isBusy() const {
    return (code_ & 0xff) == SQLITE_BUSY || (code_ & 0xff) == SQLITE_LOCKED;
}

bool DatabaseError::isDamage() const {
    return (code_ & 0xff) == SQLITE_CORRUPT || (code_ & 0xff) == SQLITE_NOTADB;
}

}  // namespace data
