#pragma once

// The values a rule computes with. Strings, arrays and maps are shared between
// copies and copied only when one of them is changed, so passing `ctx` around or
// assigning a large array costs a reference count, not a deep copy.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace brivet::brivet_usage::rules {

class Value;
class Map;
struct FnPtr;
using Array = std::vector<Value>;

enum class Type : std::uint8_t { Unit, Bool, Int, Float, Char, String, Array, Map, FnPtr, Range };

// `a..b` or `a..=b` over integers.
struct Range {
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool inclusive = false;

    bool contains(std::int64_t value) const { return value >= start && (inclusive ? value <= end : value < end); }
    bool operator==(const Range&) const = default;
};

class Value {
public:
    Value() = default;  // the empty value, written `()`

    static Value boolean(bool value) { return Value(Storage(std::in_place_type<bool>, value)); }
    static Value integer(std::int64_t value) { return Value(Storage(std::in_place_type<std::int64_t>, value)); }
    static Value floating(double value) { return Value(Storage(std::in_place_type<double>, value)); }
    static Value character(char32_t value) { return Value(Storage(std::in_place_type<char32_t>, value)); }
    static Value string(std::string text);
    static Value array(Array items);
    static Value map(Map entries);
    static Value function(FnPtr pointer);
    static Value range(Range value) { return Value(Storage(std::in_place_type<Range>, value)); }

    Type type() const { return static_cast<Type>(data_.index()); }
    bool is(Type type) const { return this->type() == type; }
    bool is_unit() const { return is(Type::Unit); }
    bool is_number() const { return is(Type::Int) || is(Type::Float); }

    bool as_bool() const { return std::get<bool>(data_); }
    std::int64_t as_int() const { return std::get<std::int64_t>(data_); }
    double as_float() const { return std::get<double>(data_); }
    // An integer or a float, as a float.
    double as_number() const { return is(Type::Int) ? static_cast<double>(as_int()) : as_float(); }
    char32_t as_char() const { return std::get<char32_t>(data_); }
    const std::string& as_string() const { return *std::get<StringRef>(data_); }
    const Array& as_array() const { return *std::get<ArrayRef>(data_); }
    const Map& as_map() const { return *std::get<MapRef>(data_); }
    const FnPtr& as_fn() const { return *std::get<FnRef>(data_); }
    const Range& as_range() const { return std::get<Range>(data_); }

    // Writable access: the content is copied first when another value shares it.
    std::string& string_mut();
    Array& array_mut();
    Map& map_mut();

    // True when changing this string, array or map would copy it first.
    bool is_shared() const;
    // Elements, properties or bytes: what the size limits count.
    std::size_t size() const;

private:
    using StringRef = std::shared_ptr<std::string>;
    using ArrayRef = std::shared_ptr<Array>;
    using MapRef = std::shared_ptr<Map>;
    using FnRef = std::shared_ptr<const FnPtr>;
    // The order matches `Type`.
    using Storage =
        std::variant<std::monostate, bool, std::int64_t, double, char32_t, StringRef, ArrayRef, MapRef, FnRef, Range>;

    explicit Value(Storage data) : data_(std::move(data)) {}

    Storage data_;
};

// An object map: properties kept sorted by the bytes of their names, as the
// language shows them. Rules use small maps, where a sorted vector beats a tree.
class Map {
public:
    using Entry = std::pair<std::string, Value>;

    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    // The property's slot, added as `()` when missing.
    Value& get_or_insert(std::string_view key);
    void set(std::string_view key, Value value) { get_or_insert(key) = std::move(value); }
    // The removed value, or `()`.
    Value remove(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void clear() { entries_.clear(); }
    void reserve(std::size_t count) { entries_.reserve(count); }

    std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries_.end(); }
    std::vector<Entry>::iterator begin() { return entries_.begin(); }
    std::vector<Entry>::iterator end() { return entries_.end(); }
    // Replaces the content; false (and nothing changed) when a key repeats.
    bool assign(std::vector<Entry> entries);
    // Removes every entry for which `drop` is true.
    template <class Predicate>
    void erase_if(Predicate drop) {
        std::erase_if(entries_, drop);
    }

private:
    std::vector<Entry>::const_iterator lower_bound(std::string_view key) const;
    std::vector<Entry> entries_;
};

struct FnDef;

// A function pointer: a function's name, or a closure with the variables it
// captured, plus any arguments bound by `curry`.
struct FnPtr {
    std::string name;
    std::vector<Value> curried;
    // A closure's body, owned by the compiled program.
    const FnDef* closure = nullptr;
    // The closure's captured variables, parallel to its capture list: shared
    // cells owned by the evaluation that made the closure (null when the
    // variable did not exist then).
    struct Capture {
        Value* cell = nullptr;
        bool constant = false;
        bool operator==(const Capture&) const = default;
    };
    std::vector<Capture> captured;
};

// The language's name of a type, as `type_of` answers: "i64", "string", "map"...
std::string_view type_name(Type type);
std::string_view type_name(const Value& value);

// The text a value shows when joined into a string (`to_string`) and its
// debug form (`to_debug`), which quotes strings and characters.
std::string display_text(const Value& value);
std::string debug_text(const Value& value);
std::string float_text(double value);

// The character starting at `offset` of well-formed UTF-8 text; moves `offset` past it.
char32_t next_character(std::string_view text, std::size_t& offset);
// The number of characters of well-formed UTF-8 text.
std::size_t character_count(std::string_view text);

// Work on strings is counted like visiting values: one visit per this many bytes.
constexpr std::size_t bytes_per_visit = 32;

// Equality as `==` has it: numbers compare across integer and float, containers
// element by element, anything else of different types is unequal. `visited`
// counts the values looked at, so callers can charge for large comparisons.
bool values_equal(const Value& left, const Value& right, std::size_t& visited);

}  // namespace brivet::brivet_usage::rules
