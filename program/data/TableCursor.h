#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "program/data/DatabaseError.h"
#include "program/data/FieldValue.h"
#include "program/data/SqliteDatabase.h"
#include "program/data/TableSchema.h"

namespace data {

// A cursor on one table file: rows in key order (or in the order of the columns set
// by setIndexFieldNames), optionally only those whose column equals a master value,
// one current row and an edit buffer. The engine's own names: first, next, eof,
// count, locate, append, edit, post, cancel, delete, refresh.
//
// The cursor reads the row list when it opens and on refresh; its own posts and
// deletes refresh it. Two cursors on one file each see the other's changes after
// a refresh.
class TableCursor {
  public:
    enum class State { Inactive, Browse, Edit, Insert };
    enum class PostErrorAction { Fail, Retry };
    // Called when a post breaks the unique key; may change the buffer and ask for a
    // retry. Other failures are reported at once.
    using PostErrorHandler = std::function<PostErrorAction(TableCursor&, const DatabaseError&)>;
    using CalculatedField = std::function<FieldValue(const TableCursor&)>;

    // Retries of one post after the handler asked for them.
    static constexpr int kMaxPostRetries = 4;

    TableCursor(const TableSchema& schema, std::filesystem::path file = {});
    ~TableCursor();
    TableCursor(const TableCursor&) = delete;
    TableCursor& operator=(const TableCursor&) = delete;

    const TableSchema& schema() const { return schema_; }
    const std::filesystem::path& file() const { return file_; }
    // Only while closed.
    void setFile(std::filesystem::path file);
    void setIndexFieldNames(std::vector<std::string> columns);
    void setPostErrorHandler(PostErrorHandler handler) { postErrorHandler_ = std::move(handler); }
    void addCalculatedField(std::string name, CalculatedField field);

    // Rows whose `column` equals `value` only (the detail side of a master link).
    void setRange(std::string column, FieldValue value);
    void cancelRange();

    // Throws DatabaseError when the file or its table is missing.
    void open();
    void close();
    bool active() const { return db_ != nullptr; }
    State state() const { return state_; }
    SqliteDatabase& database();

    void first();
    void next();
    bool eof() const;
    int recordCount() const { return static_cast<int>(rows_.size()); }
    // 1-based; 0 without a current row.
    int recNo() const;
    void setRecNo(int recNo);

    // Moves to the first row, in cursor order, whose columns equal the values; texts
    // compare as the key does (missing equals empty). False leaves the cursor where
    // it was.
    bool locate(const std::vector<std::pair<std::string, FieldValue>>& values);

    void append();
    void edit();
    void post();
    void cancel();
    void deleteRecord();
    void refresh();

    // A column or calculated field of the current row (of the buffer while editing);
    // throws DatabaseError for an unknown name.
    FieldValue field(std::string_view name) const;
    bool hasField(std::string_view name) const;
    // Only in Edit or Insert state.
    void setField(std::string_view name, FieldValue value);

  private:
    void requireActive() const;
    void checkBrowseMode();
    void loadRowIds();
    void loadCurrent();
    void positionOn(std::int64_t rowId, std::size_t fallback);
    std::int64_t write();
    std::string whereRange(int firstParameter) const;
    std::string orderBy() const;

    const TableSchema& schema_;
    std::filesystem::path file_;
    std::unique_ptr<SqliteDatabase> db_;
    std::vector<std::string> indexFields_;
    std::optional<std::pair<std::size_t, FieldValue>> range_;
    PostErrorHandler postErrorHandler_;
    std::vector<std::pair<std::string, CalculatedField>> calculated_;

    std::vector<std::int64_t> rows_;
    std::size_t position_ = 0;
    bool eof_ = true;
    State state_ = State::Inactive;
    std::vector<FieldValue> values_;
    std::int64_t editRowId_ = 0;
};

}  // namespace data
