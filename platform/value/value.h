#pragma once
// The dynamic value that service results hand to the game: absent, a string, a
// 32-bit integer, a float, a table keyed by text that keeps insertion order, or a
// list. Values are plain data: copies are deep, and no method is thread-safe on
// its own (share a value read-only, or guard it).

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace platform {

class Table;
class Value;
using List = std::vector<Value>;

// Thrown by the checked accessors: names the kind asked for and the kind found.
class ValueKindError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Value {
  public:
    enum class Kind { absent, string, int32, floating, table, list };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(std::string text) : data_(std::move(text)) {}
    Value(std::string_view text) : data_(std::string(text)) {}
    Value(const char* text) : data_(std::string(text)) {}
    Value(std::int32_t number) : data_(number) {}
    Value(double number) : data_(number) {}
    Value(Table table);
    Value(List list);
    // No silent bool-to-integer conversion.
    Value(bool) = delete;

    Value(const Value& other);
    Value& operator=(const Value& other);
    Value(Value&& other) noexcept;
    Value& operator=(Value&& other) noexcept;
    ~Value();

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool isAbsent() const { return kind() == Kind::absent; }
    bool isString() const { return kind() == Kind::string; }
    bool isInt32() const { return kind() == Kind::int32; }
    bool isFloat() const { return kind() == Kind::floating; }
    bool isTable() const { return kind() == Kind::table; }
    bool isList() const { return kind() == Kind::list; }

    // Checked access: throws ValueKindError when the kind differs.
    const std::string& string() const;
    std::int32_t int32() const;
    double floating() const;
    const Table& table() const;
    Table& table();
    const List& list() const;
    List& list();

    // Unchecked-kind access: empty (or null) when the kind differs.
    std::optional<std::string_view> tryString() const;
    std::optional<std::int32_t> tryInt32() const;
    std::optional<double> tryFloat() const;
    const Table* tryTable() const;
    Table* tryTable();
    const List* tryList() const;
    List* tryList();

    // The entry `key` of a table, or an absent value when this is no table or the
    // key is missing (use Table::contains to tell the two apart).
    const Value& operator[](std::string_view key) const;

    // Kinds must match: the integer 1 and the float 1.0 differ. Tables compare
    // their entries regardless of order.
    friend bool operator==(const Value& a, const Value& b);

    // JSON-like text for logs and test messages: absent is null, tables keep
    // their order. Never log a value that may hold a password or a GUID.
    std::string debugText() const;

  private:
    std::variant<std::monostate, std::string, std::int32_t, double, std::unique_ptr<Table>,
                 std::unique_ptr<List>>
        data_;
};

std::string_view kindName(Value::Kind kind);

// Text keys in insertion order, each key once. Lookups are linear: tables here
// hold tens of keys. Iteration is read-only; change values through find or [].
class Table {
  public:
    using Entry = std::pair<std::string, Value>;
    using const_iterator = std::vector<Entry>::const_iterator;

    Table() = default;
    Table(std::initializer_list<Entry> entries);

    bool contains(std::string_view key) const { return find(key) != nullptr; }
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    // Throws std::out_of_range naming the key when it is missing.
    const Value& at(std::string_view key) const;
    // The entry for `key`, appended as absent when missing.
    Value& operator[](std::string_view key);

    // Replaces the value of an existing key in place, or appends; true if appended.
    bool set(std::string key, Value value);
    // Appends only when the key is missing (the first value of a key wins); true
    // if appended.
    bool insert(std::string key, Value value);
    bool erase(std::string_view key);
    void clear() { entries_.clear(); }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    std::vector<std::string> keys() const;

    friend bool operator==(const Table& a, const Table& b);

  private:
    std::vector<Entry> entries_;
};

}  // namespace platform
