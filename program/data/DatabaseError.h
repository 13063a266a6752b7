#pragma once

#include <stdexcept>
#include <string>

namespace data {

// A failure of the database engine or of a table operation. `code` is the engine's
// extended result code (0 for failures found before the engine was asked).
class DatabaseError : public std::runtime_error {
  public:
    explicit DatabaseError(const std::string& message, int code = 0)
        : std::runtime_error(message), code_(code) {}

    int code() const { return code_; }
    // A row that would break a unique key.
    bool isKeyViolation() const;
    // A row that breaks a column's limits or a required value.
    bool isConstraintViolation() const;
    // Another connection holds a lock the statement needed.
    bool isBusy() const;
    // The file is no sound database: damaged, cut short or another kind of file.
    bool isDamage() const;

  private:
    int code_;
};

}  // namespace data
