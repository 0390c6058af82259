/*
 * Implements a variant value that holds nothing, a string, an int32, a float, a table or a list,
 * and the insertion-ordered table whose entries are such values again. Tables and lists sit behind
 * unique_ptr, so a value owns its whole subtree, and copying, comparing and printing recurse
 * through it. The typed accessors throw on another kind, the try forms return an empty result, and
 * operator[] falls back to a shared absent value. Table keeps keys unique by looking a key up
 * before it appends, with a linear scan.
 */
#include "platform/value/value.h"

#include <fmt/format.h>

#include <algorithm>

namespace platform {
namespace {

[[noreturn]] void throwKind(Value::Kind expected, Value::Kind actual) {
    throw ValueKindError(fmt::format("expected a value of kind {}, found one of kind {}",
                                     kindName(expected), kindName(actual)));
}

// One shared object answers each failed lookup, so operator[] can return a reference that stays
// valid and can be indexed further.
const Value& absentValue() {
    // Process-lifetime constant, never destroyed so no exit-time user meets it gone.
    static const Value* const absent = new Value();
    return *absent;
}

void appendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

void appendDebugText(std::string& out, const Value& value) {
    switch (value.kind()) {
        case Value::Kind::absent:
            out += "null";
            break;
        case Value::Kind::string:
            appendQuoted(out, value.string());
            break;
        case Value::Kind::int32:
            out += fmt::format("{}", value.int32());
            break;
        case Value::Kind::floating: {
            // Always shows as a float, so 2.0 is never mistaken for the integer 2.
            std::string number = fmt::format("{}", value.floating());
            // The letters cover exponents, inf and nan, which cannot be read as an integer anyway:
            // 1e+20 stays as it is, while -3 becomes -3.0.
            if (number.find_first_of(".eEin") == std::string::npos) {
                number += ".0";
            }
            out += number;
            break;
        }
        case Value::Kind::table: {
            out += '{';
            bool first = true;
            for (const auto& [key, entry] : value.table()) {
                out += first ? "" : ", ";
                first = false;
                appendQuoted(out, key);
                out += ": ";
                appendDebugText(out, entry);
            }
            out += '}';
            break;
        }
        case Value::Kind::list: {
            out += '[';
            bool first = true;
            for (const auto& item : value.list()) {
                out += first ? "" : ", ";
                first = false;
                appendDebugText(out, item);
            }
            out += ']';
            break;
        }
    }
}

}  // namespace

std::string_view kindName(Value::Kind kind) {
    switch (kind) {
        case Value::Kind::absent:
            return "absent";
        case Value::Kind::string:
            return "string";
        case Value::Kind::int32:
            return "int32";
        case Value::Kind::floating:
            return "float";
        case Value::Kind::table:
            return "table";
        case Value::Kind::list:
            return "list";
    }
    return "unknown";
}

Value::Value(Table table) : data_(std::make_unique<Table>(std::move(table))) {}
Value::Value(List list) : data_(std::make_unique<List>(std::move(list))) {}
// Moving takes over the pointer of a table or list, so the source no longer owns one and needs a
// new value before it is read again.
Value::Value(Value&& other) noexcept = default;
Value& Value::operator=(Value&& other) noexcept = default;
Value::~Value() = default;

// unique_ptr cannot be copied, so the variant is rebuilt by kind. Copying a Table or List copies
// its values, which come back to this constructor until the whole subtree is duplicated. An absent
// source leaves data_ in its default state.
Value::Value(const Value& other) {
    switch (other.kind()) {
        case Kind::absent:
            break;
        case Kind::string:
            data_ = std::get<std::string>(other.data_);
            break;
        case Kind::int32:
            data_ = std::get<std::int32_t>(other.data_);
            break;
        case Kind::floating:
            data_ = std::get<double>(other.data_);
            break;
        case Kind::table:
            data_ = std::make_unique<Table>(other.table());
            break;
        case Kind::list:
            data_ = std::make_unique<List>(other.list());
            break;
    }
}

Value& Value::operator=(const Value& other) {
    if (this != &other) {
        Value copy(other);  // copy first: `other` may live inside this value
        *this = std::move(copy);
    }
    return *this;
}

// The check comes first so that a mismatch ends in ValueKindError with both kinds named and not in
// std::bad_variant_access. The other throwing accessors follow the same pattern.
const std::string& Value::string() const {
    if (!isString()) {
        throwKind(Kind::string, kind());
    }
    return std::get<std::string>(data_);
}

std::int32_t Value::int32() const {
    if (!isInt32()) {
        throwKind(Kind::int32, kind());
    }
    return std::get<std::int32_t>(data_);
}

double Value::floating() const {
    if (!isFloat()) {
        throwKind(Kind::floating, kind());
    }
    return std::get<double>(data_);
}

const Table& Value::table() const {
    if (!isTable()) {
        throwKind(Kind::table, kind());
    }
    return *std::get<std::unique_ptr<Table>>(data_);
}

Table& Value::table() {
    if (!isTable()) {
        throwKind(Kind::table, kind());
    }
    return *std::get<std::unique_ptr<Table>>(data_);
}

const List& Value::list() const {
    if (!isList()) {
        throwKind(Kind::list, kind());
    }
    return *std::get<std::unique_ptr<List>>(data_);
}

List& Value::list() {
    if (!isList()) {
        throwKind(Kind::list, kind());
    }
    return *std::get<std::unique_ptr<List>>(data_);
}

// The view points into this value and must not be used after the value changes or dies; the
// pointers from tryTable() and tryList() are likewise borrowed.
std::optional<std::string_view> Value::tryString() const {
    if (!isString()) {
        return std::nullopt;
    }
    return std::string_view(std::get<std::string>(data_));
}

std::optional<std::int32_t> Value::tryInt32() const {
    if (!isInt32()) {
        return std::nullopt;
    }
    return std::get<std::int32_t>(data_);
}

std::optional<double> Value::tryFloat() const {
    if (!isFloat()) {
        return std::nullopt;
    }
    return std::get<double>(data_);
}

const Table* Value::tryTable() const {
    return isTable() ? std::get<std::unique_ptr<Table>>(data_).get() : nullptr;
}
Table* Value::tryTable() {
    return isTable() ? std::get<std::unique_ptr<Table>>(data_).get() : nullptr;
}
const List* Value::tryList() const {
    return isList() ? std::get<std::unique_ptr<List>>(data_).get() : nullptr;
}
List* Value::tryList() {
    return isList() ? std::get<std::unique_ptr<List>>(data_).get() : nullptr;
}

// A non-table and a missing key both end at the absent value, which is no table either, so a chain
// such as v["a"]["b"]["c"] runs to its end without a check at each step.
const Value& Value::operator[](std::string_view key) const {
    if (const Table* table = tryTable()) {
        if (const Value* entry = table->find(key)) {
            return *entry;
        }
    }
    return absentValue();
}

// Kinds must match first, so 1 and 1.0 differ and the accessors below find the kind they expect.
// Floats compare with ==, so a NaN is unequal even to itself, and so is a table or list that holds
// one.
bool operator==(const Value& a, const Value& b) {
    if (a.kind() != b.kind()) {
        return false;
    }
    switch (a.kind()) {
        case Value::Kind::absent:
            return true;
        case Value::Kind::string:
            return a.string() == b.string();
        case Value::Kind::int32:
            return a.int32() == b.int32();
        case Value::Kind::floating:
            return a.floating() == b.floating();
        case Value::Kind::table:
            return a.table() == b.table();
        case Value::Kind::list:
            return a.list() == b.list();
    }
    return false;
}

std::string Value::debugText() const {
    std::string out;
    appendDebugText(out, *this);
    return out;
}

// Goes through set(), so a repeated key keeps its first position with its last value: a=1, b=2,
// a=3 gives a=3, b=2.
Table::Table(std::initializer_list<Entry> entries) {
    for (const auto& entry : entries) {
        set(entry.first, entry.second);
    }
}

const Value* Table::find(std::string_view key) const {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [key](const Entry& entry) { return entry.first == key; });
    return it == entries_.end() ? nullptr : &it->second;
}

Value* Table::find(std::string_view key) {
    // as_const picks the const overload; without it this function would call itself. Casting const
    // away is allowed because this table is not const here.
    return const_cast<Value*>(std::as_const(*this).find(key));
}

const Value& Table::at(std::string_view key) const {
    if (const Value* value = find(key)) {
        return *value;
    }
    throw std::out_of_range(fmt::format("table has no key \"{}\"", key));
}

// Adds a missing key even if the caller merely reads; find() and at() leave the table as it is.
Value& Table::operator[](std::string_view key) {
    if (Value* value = find(key)) {
        return *value;
    }
    entries_.emplace_back(std::string(key), Value());
    return entries_.back().second;
}

bool Table::set(std::string key, Value value) {
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return false;
    }
    entries_.emplace_back(std::move(key), std::move(value));
    return true;
}

bool Table::insert(std::string key, Value value) {
    if (contains(key)) {
        return false;
    }
    entries_.emplace_back(std::move(key), std::move(value));
    return true;
}

bool Table::erase(std::string_view key) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [key](const Entry& entry) { return entry.first == key; });
    if (it == entries_.end()) {
        return false;
    }
    entries_.erase(it);
    return true;
}

std::vector<std::string> Table::keys() const {
    std::vector<std::string> result;
    result.reserve(entries_.size());
    for (const auto& entry : entries_) {
        result.push_back(entry.first);
    }
    return result;
}

// Keys are unique within a table, so with equal sizes it is enough that each entry of a is found
// in b with an equal value.
bool operator==(const Table& a, const Table& b) {
    if (a.size() != b.size()) {
        return false;
    }
    return std::all_of(a.begin(), a.end(), [&b](const Table::Entry& entry) {
        const Value* other = b.find(entry.first);
        return other != nullptr && *other == entry.second;
    });
}

}  // namespace platform
