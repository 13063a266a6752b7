#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "program/data/FieldValue.h"

namespace data {

// A read-only cursor over the result of an SQL text run on one table file: the
// rows are read whole when it opens. The text is kept as its lines.
class QueryCursor {
  public:
    explicit QueryCursor(std::filesystem::path file = {});

    const std::filesystem::path& file() const { return file_; }
    void setFile(std::filesystem::path file) { file_ = std::move(file); }
    // Only while closed.
    void setSql(std::vector<std::string> lines);
    const std::vector<std::string>& sql() const { return lines_; }
    std::string sqlText() const;

    // Throws DatabaseError when the file is missing or the text fails.
    void open();
    void close();
    bool active() const { return active_; }

    void first();
    void next();
    bool eof() const { return !active_ || eof_; }
    int recordCount() const { return static_cast<int>(rows_.size()); }
    int recNo() const;
    void setRecNo(int recNo);

    const std::vector<std::string>& fieldNames() const { return names_; }
    // A column of the current row by its name in the result, without regard to
    // letter case; null without a current row.
    FieldValue field(std::string_view name) const;

    // Called whenever the current row may have changed, so a detail can follow.
    void setAfterScroll(std::function<void()> afterScroll) {
        afterScroll_ = std::move(afterScroll);
    }

  private:
    void scrolled();

    std::filesystem::path file_;
    std::vector<std::string> lines_;
    bool active_ = false;
    std::vector<std::string> names_;
    std::vector<std::vector<FieldValue>> rows_;
    std::size_t position_ = 0;
    bool eof_ = true;
    std::function<void()> afterScroll_;
};

}  // namespace data
