#pragma once

#include <string>

#include "program/data/TableCursor.h"

namespace data {

inline constexpr char kDuplicateSuffix[] = "_Duplicate";

// `name` followed by "_Duplicate", cut so the whole stays within `size` characters:
// when it would not fit, the name gives up its end, never the suffix.
std::string DuplicateName(const std::string& name, int size);

// The post-error handler of the device tables: a row that breaks the unique key is
// stored under its name followed by "_Duplicate" (column `nameColumn`). A name that
// renaming no longer changes ends the retries, and the cursor reports the error.
TableCursor::PostErrorHandler DuplicateRenameHandler(std::string nameColumn);

// Characters of a UTF-8 text, as the tables count them.
std::size_t Utf8Length(const std::string& text);
// The first `characters` characters of a UTF-8 text.
std::string Utf8Left(const std::string& text, std::size_t characters);

}  // namespace data
