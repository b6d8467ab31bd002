// Array functions. Indexing, `in`, `+`, `+=`, `==` and `for` loops over
// arrays are part of the language. Positions count from the end when
// negative. Callbacks receive the element and, when they take it, its index.

#include <algorithm>
#include <limits>
#include <optional>

#include "brivet_usage/rules/builtins.hpp"

namespace brivet::brivet_usage::rules {
namespace {

constexpr TypeMask array = of(Type::Array);
constexpr TypeMask integer = of(Type::Int);
constexpr TypeMask range = of(Type::Range);
constexpr TypeMask function = of(Type::FnPtr) | of(Type::String);
constexpr TypeMask callback = of(Type::FnPtr);

Value index_value(std::size_t index) { return Value::integer(static_cast<std::int64_t>(index)); }

// Growth is checked before anything is allocated.
Eval too_large(NativeContext& context) {
    return context.fail_limit("Array too large: more than " + std::to_string(context.limits().max_array_size) +
                              " elements");
}

Eval predicate(NativeContext& context, const Value& function, const Value& element, std::size_t index) {
    Eval verdict = context.call(function, {element, index_value(index)});
    if (!verdict) return verdict;
    if (!verdict->is(Type::Bool)) {
        return context.fail("The predicate must return a boolean, found " + std::string(type_name(*verdict)));
    }
    return verdict;
}

// A range as (start, length) over `size` elements.
std::pair<std::size_t, std::size_t> range_span(const Range& span, std::size_t size) {
    std::int64_t end = span.inclusive && span.end < std::numeric_limits<std::int64_t>::max() ? span.end + 1 : span.end;
    std::int64_t length = 0;
    if (end > span.start && __builtin_sub_overflow(end, span.start, &length))
        length = std::numeric_limits<std::int64_t>::max();
    return clamp_span(span.start, length, size);
}

Eval len(NativeContext&, std::span<Value> args) { return index_value(args[0].size()); }
Eval is_empty(NativeContext&, std::span<Value> args) { return Value::boolean(args[0].size() == 0); }

Eval get(NativeContext&, std::span<Value> args) {
    auto index = element_index(args[1].as_int(), args[0].size());
    return index ? args[0].as_array()[*index] : Value();
}

Eval set(NativeContext&, std::span<Value> args) {
    if (auto index = element_index(args[1].as_int(), args[0].size())) args[0].array_mut()[*index] = args[2];
    return Value();
}

Eval push(NativeContext& context, std::span<Value> args) {
    if (args[0].size() + 1 > context.limits().max_array_size) return too_large(context);
    args[0].array_mut().push_back(args[1]);
    return Value();
}

Eval append(NativeContext& context, std::span<Value> args) {
    if (args[0].size() + args[1].size() > context.limits().max_array_size) return too_large(context);
    if (!context.charge(args[1].size())) return Eval::unwinding(Unwind::Error);
    Array& items = args[0].array_mut();
    items.insert(items.end(), args[1].as_array().begin(), args[1].as_array().end());
    return Value();
}

Eval insert(NativeContext& context, std::span<Value> args) {
    if (args[0].size() + 1 > context.limits().max_array_size) return too_large(context);
    std::size_t size = args[0].size();
    std::int64_t position = args[1].as_int();
    std::size_t at = position < 0 ? clamp_span(position, 0, size).first : std::min<std::uint64_t>(position, size);
    Array& items = args[0].array_mut();
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), args[2]);
    return Value();
}

Eval pop(NativeContext&, std::span<Value> args) {
    if (args[0].size() == 0) return Value();
    Array& items = args[0].array_mut();
    Value last = std::move(items.back());
    items.pop_back();
    return last;
}

Eval shift(NativeContext&, std::span<Value> args) {
    if (args[0].size() == 0) return Value();
    Array& items = args[0].array_mut();
    Value first = std::move(items.front());
    items.erase(items.begin());
    return first;
}

Eval remove(NativeContext&, std::span<Value> args) {
    auto index = element_index(args[1].as_int(), args[0].size());
    if (!index) return Value();
    Array& items = args[0].array_mut();
    Value removed = std::move(items[*index]);
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(*index));
    return removed;
}

Eval clear(NativeContext&, std::span<Value> args) {
    args[0].array_mut().clear();
    return Value();
}

Eval truncate(NativeContext&, std::span<Value> args) {
    std::int64_t length = std::max<std::int64_t>(args[1].as_int(), 0);
    if (static_cast<std::uint64_t>(length) < args[0].size())
        args[0].array_mut().resize(static_cast<std::size_t>(length));
    return Value();
}

// Keeps only the last `length` elements.
Eval chop(NativeContext&, std::span<Value> args) {
    std::int64_t length = std::max<std::int64_t>(args[1].as_int(), 0);
    std::size_t size = args[0].size();
    if (static_cast<std::uint64_t>(length) >= size) return Value();
    Array& items = args[0].array_mut();
    items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(size - static_cast<std::size_t>(length)));
    return Value();
}

Eval reverse(NativeContext&, std::span<Value> args) {
    Array& items = args[0].array_mut();
    std::reverse(items.begin(), items.end());
    return Value();
}

Value copy_span(const Value& source, std::pair<std::size_t, std::size_t> span) {
    const Array& items = source.as_array();
    auto begin = items.begin() + static_cast<std::ptrdiff_t>(span.first);
    return Value::array(Array(begin, begin + static_cast<std::ptrdiff_t>(span.second)));
}

Eval extract_from(NativeContext&, std::span<Value> args) {
    return copy_span(args[0], clamp_span(args[1].as_int(), static_cast<std::int64_t>(args[0].size()), args[0].size()));
}
Eval extract(NativeContext&, std::span<Value> args) {
    return copy_span(args[0], clamp_span(args[1].as_int(), args[2].as_int(), args[0].size()));
}
Eval extract_range(NativeContext&, std::span<Value> args) {
    return copy_span(args[0], range_span(args[1].as_range(), args[0].size()));
}

// Removes the span and returns it; with `keep` the span stays and the rest goes.
Value cut_span(Value& target, std::pair<std::size_t, std::size_t> span, bool keep) {
    Array& items = target.array_mut();
    auto begin = items.begin() + static_cast<std::ptrdiff_t>(span.first);
    auto end = begin + static_cast<std::ptrdiff_t>(span.second);
    if (!keep) {
        Array removed(std::make_move_iterator(begin), std::make_move_iterator(end));
        items.erase(begin, end);
        return Value::array(std::move(removed));
    }
    Array removed(std::make_move_iterator(items.begin()), std::make_move_iterator(begin));
    removed.insert(removed.end(), std::make_move_iterator(end), std::make_move_iterator(items.end()));
    Array kept(std::make_move_iterator(begin), std::make_move_iterator(end));
    items = std::move(kept);
    return Value::array(std::move(removed));
}

// Splits by the predicate: the array keeps the elements for which it gives
// `keep_matches`, the call returns the others.
Eval split_by(NativeContext& context, std::span<Value> args, bool keep_matches) {
    Array kept, removed;
    Value original = args[0];
    const Array& items = original.as_array();
    for (std::size_t i = 0; i < items.size(); ++i) {
        Eval verdict = predicate(context, args[1], items[i], i);
        if (!verdict) return verdict;
        (verdict->as_bool() == keep_matches ? kept : removed).push_back(items[i]);
    }
    args[0] = Value::array(std::move(kept));
    return Value::array(std::move(removed));
}

Eval drain_by(NativeContext& context, std::span<Value> args) { return split_by(context, args, false); }
Eval drain(NativeContext&, std::span<Value> args) {
    return cut_span(args[0], clamp_span(args[1].as_int(), args[2].as_int(), args[0].size()), false);
}
Eval drain_range(NativeContext&, std::span<Value> args) {
    return cut_span(args[0], range_span(args[1].as_range(), args[0].size()), false);
}
Eval retain_by(NativeContext& context, std::span<Value> args) { return split_by(context, args, true); }
Eval retain(NativeContext&, std::span<Value> args) {
    return cut_span(args[0], clamp_span(args[1].as_int(), args[2].as_int(), args[0].size()), true);
}
Eval retain_range(NativeContext&, std::span<Value> args) {
    return cut_span(args[0], range_span(args[1].as_range(), args[0].size()), true);
}

// Replaces the span with the elements of another array.
Eval splice_span(NativeContext& context, Value& target, std::pair<std::size_t, std::size_t> span, const Value& with) {
    if (target.size() - span.second + with.size() > context.limits().max_array_size) return too_large(context);
    if (!context.charge(with.size())) return Eval::unwinding(Unwind::Error);
    Array& items = target.array_mut();
    auto begin = items.begin() + static_cast<std::ptrdiff_t>(span.first);
    items.erase(begin, begin + static_cast<std::ptrdiff_t>(span.second));
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(span.first), with.as_array().begin(),
                 with.as_array().end());
    return Value();
}
Eval splice(NativeContext& context, std::span<Value> args) {
    return splice_span(context, args[0], clamp_span(args[1].as_int(), args[2].as_int(), args[0].size()), args[3]);
}
Eval splice_range(NativeContext& context, std::span<Value> args) {
    return splice_span(context, args[0], range_span(args[1].as_range(), args[0].size()), args[2]);
}

// Cuts the array at a position: it keeps the head, the call returns the tail.
Eval split(NativeContext&, std::span<Value> args) {
    std::size_t size = args[0].size();
    std::pair<std::size_t, std::size_t> tail = clamp_span(args[1].as_int(), static_cast<std::int64_t>(size), size);
    return cut_span(args[0], tail, false);
}

Eval pad(NativeContext& context, std::span<Value> args) {
    std::int64_t length = args[1].as_int();
    if (length <= static_cast<std::int64_t>(args[0].size())) return Value();
    if (static_cast<std::uint64_t>(length) > context.limits().max_array_size) return too_large(context);
    if (!context.charge(static_cast<std::size_t>(length))) return Eval::unwinding(Unwind::Error);
    args[0].array_mut().resize(static_cast<std::size_t>(length), args[2]);
    return Value();
}

Eval contains(NativeContext& context, std::span<Value> args) {
    std::size_t visited = 0;
    bool found = std::any_of(args[0].as_array().begin(), args[0].as_array().end(),
                             [&](const Value& element) { return values_equal(element, args[1], visited); });
    if (!context.charge(visited)) return Eval::unwinding(Unwind::Error);
    return Value::boolean(found);
}

std::size_t start_of(const Value& start, std::size_t size) {
    return clamp_span(start.as_int(), static_cast<std::int64_t>(size), size).first;
}

Eval index_of_value(NativeContext& context, const Value& source, const Value& wanted, std::size_t from) {
    const Array& items = source.as_array();
    std::size_t visited = 0;
    for (std::size_t i = from; i < items.size(); ++i) {
        if (values_equal(items[i], wanted, visited)) {
            if (!context.charge(visited)) return Eval::unwinding(Unwind::Error);
            return index_value(i);
        }
    }
    if (!context.charge(visited)) return Eval::unwinding(Unwind::Error);
    return Value::integer(-1);
}

// The first element at or after `from` the predicate accepts, or nothing.
Eval first_match(NativeContext& context, const Value& source, const Value& function, std::size_t from,
                 std::optional<std::size_t>& found) {
    const Array& items = source.as_array();
    for (std::size_t i = from; i < items.size(); ++i) {
        Eval verdict = predicate(context, function, items[i], i);
        if (!verdict) return verdict;
        if (verdict->as_bool()) {
            found = i;
            break;
        }
    }
    return Value();
}

Eval index_of(NativeContext& context, std::span<Value> args) { return index_of_value(context, args[0], args[1], 0); }
Eval index_of_from(NativeContext& context, std::span<Value> args) {
    return index_of_value(context, args[0], args[1], start_of(args[2], args[0].size()));
}
Eval index_where(NativeContext& context, std::span<Value> args, std::size_t from) {
    Value source = args[0];
    std::optional<std::size_t> found;
    Eval searched = first_match(context, source, args[1], from, found);
    if (!searched) return searched;
    return found ? index_value(*found) : Value::integer(-1);
}
Eval index_of_by(NativeContext& context, std::span<Value> args) { return index_where(context, args, 0); }
Eval index_of_by_from(NativeContext& context, std::span<Value> args) {
    return index_where(context, args, start_of(args[2], args[0].size()));
}

Eval find_where(NativeContext& context, std::span<Value> args, std::size_t from) {
    Value source = args[0];
    std::optional<std::size_t> found;
    Eval searched = first_match(context, source, args[1], from, found);
    if (!searched) return searched;
    return found ? source.as_array()[*found] : Value();
}
Eval find(NativeContext& context, std::span<Value> args) { return find_where(context, args, 0); }
Eval find_from(NativeContext& context, std::span<Value> args) {
    return find_where(context, args, start_of(args[2], args[0].size()));
}

// The first result of the function that is not `()`.
Eval find_map_from(NativeContext& context, std::span<Value> args, std::size_t from) {
    Value source = args[0];
    const Array& items = source.as_array();
    for (std::size_t i = from; i < items.size(); ++i) {
        Eval result = context.call(args[1], {items[i], index_value(i)});
        if (!result) return result;
        if (!result->is_unit()) return result;
    }
    return Value();
}
Eval find_map(NativeContext& context, std::span<Value> args) { return find_map_from(context, args, 0); }
Eval find_map_start(NativeContext& context, std::span<Value> args) {
    return find_map_from(context, args, start_of(args[2], args[0].size()));
}

Eval map(NativeContext& context, std::span<Value> args) {
    Value source = args[0];
    const Array& items = source.as_array();
    Array mapped;
    mapped.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        Eval result = context.call(args[1], {items[i], index_value(i)});
        if (!result) return result;
        mapped.push_back(result.take());
    }
    return Value::array(std::move(mapped));
}

Eval filter(NativeContext& context, std::span<Value> args) {
    Value source = args[0];
    const Array& items = source.as_array();
    Array kept;
    for (std::size_t i = 0; i < items.size(); ++i) {
        Eval verdict = predicate(context, args[1], items[i], i);
        if (!verdict) return verdict;
        if (verdict->as_bool()) kept.push_back(items[i]);
    }
    return Value::array(std::move(kept));
}

Eval for_each(NativeContext& context, std::span<Value> args) {
    Value source = args[0];
    const Array& items = source.as_array();
    for (std::size_t i = 0; i < items.size(); ++i) {
        Eval result = context.call(args[1], {items[i], index_value(i)});
        if (!result) return result;
    }
    return Value();
}

// Folds with `function(accumulated, element, index)`, from `()` or an initial value.
Eval fold(NativeContext& context, std::span<Value> args, Value accumulated, bool from_end) {
    Value source = args[0];
    const Array& items = source.as_array();
    for (std::size_t step = 0; step < items.size(); ++step) {
        std::size_t i = from_end ? items.size() - 1 - step : step;
        Eval result = context.call(args[1], {std::move(accumulated), items[i], index_value(i)});
        if (!result) return result;
        accumulated = result.take();
    }
    return accumulated;
}
Eval reduce(NativeContext& context, std::span<Value> args) { return fold(context, args, Value(), false); }
Eval reduce_from(NativeContext& context, std::span<Value> args) { return fold(context, args, args[2], false); }
Eval reduce_rev(NativeContext& context, std::span<Value> args) { return fold(context, args, Value(), true); }
Eval reduce_rev_from(NativeContext& context, std::span<Value> args) { return fold(context, args, args[2], true); }

Eval some(NativeContext& context, std::span<Value> args) {
    Value source = args[0];
    std::optional<std::size_t> found;
    Eval searched = first_match(context, source, args[1], 0, found);
    if (!searched) return searched;
    return Value::boolean(found.has_value());
}

Eval all(NativeContext& context, std::span<Value> args) {
    Value source = args[0];
    const Array& items = source.as_array();
    for (std::size_t i = 0; i < items.size(); ++i) {
        Eval verdict = predicate(context, args[1], items[i], i);
        if (!verdict) return verdict;
        if (!verdict->as_bool()) return Value::boolean(false);
    }
    return Value::boolean(true);
}

// A stable merge sort that any comparer is safe with, however inconsistent
// its answers; `less` gives nothing when it failed.
template <class T, class Less>
bool merge_sort(std::vector<T>& items, Less less) {
    std::vector<T> buffer(items.size());
    for (std::size_t width = 1; width < items.size(); width *= 2) {
        for (std::size_t left = 0; left < items.size(); left += 2 * width) {
            std::size_t middle = std::min(left + width, items.size());
            std::size_t right = std::min(left + 2 * width, items.size());
            std::size_t i = left, j = middle, out = left;
            while (i < middle && j < right) {
                std::optional<bool> before = less(items[j], items[i]);
                if (!before) return false;
                buffer[out++] = *before ? std::move(items[j++]) : std::move(items[i++]);
            }
            while (i < middle) buffer[out++] = std::move(items[i++]);
            while (j < right) buffer[out++] = std::move(items[j++]);
        }
        items.swap(buffer);
    }
    return true;
}

// The natural order: numbers, strings, characters or booleans, not mixed.
std::optional<bool> natural_less(const Value& a, const Value& b) {
    if (a.is_number() && b.is_number()) {
        if (a.is(Type::Int) && b.is(Type::Int)) return a.as_int() < b.as_int();
        return a.as_number() < b.as_number();
    }
    if (a.type() != b.type()) return std::nullopt;
    switch (a.type()) {
        case Type::String: return a.as_string() < b.as_string();
        case Type::Char: return a.as_char() < b.as_char();
        case Type::Bool: return a.as_bool() < b.as_bool();
        case Type::Unit: return false;
        default: return std::nullopt;
    }
}

Eval sort_naturally(NativeContext& context, std::span<Value> args, bool descending) {
    const Value* odd = nullptr;
    const Array& items = args[0].as_array();
    for (std::size_t i = 1; i < items.size() && !odd; ++i) {
        if (!natural_less(items[0], items[i])) odd = &items[i];
    }
    if (odd) {
        return context.fail("Cannot sort an array holding " + std::string(type_name(items[0])) + " and " +
                            std::string(type_name(*odd)) + " without a comparer");
    }
    if (!context.charge(items.size() * 8)) return Eval::unwinding(Unwind::Error);
    merge_sort(args[0].array_mut(), [descending](const Value& a, const Value& b) {
        return descending ? natural_less(b, a) : natural_less(a, b);
    });
    return Value();
}
Eval sort(NativeContext& context, std::span<Value> args) { return sort_naturally(context, args, false); }
Eval sort_desc(NativeContext& context, std::span<Value> args) { return sort_naturally(context, args, true); }

// With a comparer `|a, b|` answering negative, zero or positive.
Eval sort_with(NativeContext& context, std::span<Value> args) {
    Value sorted = args[0];
    Eval failure{Value()};
    bool done = merge_sort(sorted.array_mut(), [&](const Value& a, const Value& b) -> std::optional<bool> {
        Eval order = context.call(args[1], {a, b});
        if (!order) {
            failure = std::move(order);
            return std::nullopt;
        }
        if (!order->is(Type::Int)) {
            failure = context.fail("The comparer must return an integer, found " + std::string(type_name(*order)));
            return std::nullopt;
        }
        return order->as_int() < 0;
    });
    if (!done) return failure;
    args[0] = std::move(sorted);
    return Value();
}

// By the natural order of a key the function gives each element.
Eval sort_by(NativeContext& context, std::span<Value> args) {
    Value source = args[0];
    const Array& items = source.as_array();
    std::vector<std::pair<Value, std::size_t>> keyed;
    keyed.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        Eval key = context.call(args[1], {items[i]});
        if (!key) return key;
        if (!keyed.empty() && !natural_less(keyed[0].first, *key)) {
            return context.fail("Cannot sort by keys of types " + std::string(type_name(keyed[0].first)) + " and " +
                                std::string(type_name(*key)));
        }
        keyed.emplace_back(key.take(), i);
    }
    if (!context.charge(keyed.size() * 8)) return Eval::unwinding(Unwind::Error);
    merge_sort(keyed, [](const auto& a, const auto& b) { return natural_less(a.first, b.first); });
    Array sorted;
    sorted.reserve(keyed.size());
    for (const auto& [key, index] : keyed) sorted.push_back(items[index]);
    args[0] = Value::array(std::move(sorted));
    return Value();
}

// Removes consecutive duplicates, by equality or by `|a, b|` answering true.
Eval dedup(NativeContext& context, std::span<Value> args) {
    Array& items = args[0].array_mut();
    std::size_t visited = 0;
    auto end = std::unique(items.begin(), items.end(),
                           [&](const Value& a, const Value& b) { return values_equal(a, b, visited); });
    items.erase(end, items.end());
    if (!context.charge(visited)) return Eval::unwinding(Unwind::Error);
    return Value();
}

Eval dedup_with(NativeContext& context, std::span<Value> args) {
    Value source = args[0];
    const Array& items = source.as_array();
    Array kept;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!kept.empty()) {
            Eval same = context.call(args[1], {kept.back(), items[i]});
            if (!same) return same;
            if (!same->is(Type::Bool)) {
                return context.fail("The comparer must return a boolean, found " + std::string(type_name(*same)));
            }
            if (same->as_bool()) continue;
        }
        kept.push_back(items[i]);
    }
    args[0] = Value::array(std::move(kept));
    return Value();
}

// Pairs the elements of two arrays through `|a, b|`, as far as the shorter goes.
Eval zip(NativeContext& context, std::span<Value> args) {
    Value left = args[0], right = args[1];
    std::size_t count = std::min(left.size(), right.size());
    Array zipped;
    zipped.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        Eval result = context.call(args[2], {left.as_array()[i], right.as_array()[i], index_value(i)});
        if (!result) return result;
        zipped.push_back(result.take());
    }
    return Value::array(std::move(zipped));
}

constexpr Builtin functions[] = {
    getter("len", len, array),
    getter("is_empty", is_empty, array),
    pure("get", get, {array, integer}),
    mutating("set", set, {array, integer, any_type}),
    mutating("push", push, {array, any_type}),
    mutating("append", append, {array, array}),
    mutating("insert", insert, {array, integer, any_type}),
    mutating("pop", pop, {array}),
    mutating("shift", shift, {array}),
    mutating("remove", remove, {array, integer}),
    mutating("clear", clear, {array}),
    mutating("truncate", truncate, {array, integer}),
    mutating("chop", chop, {array, integer}),
    mutating("reverse", reverse, {array}),
    pure("extract", extract_from, {array, integer}),
    pure("extract", extract, {array, integer, integer}),
    pure("extract", extract_range, {array, range}),
    mutating("drain", drain_by, {array, function}),
    mutating("drain", drain, {array, integer, integer}),
    mutating("drain", drain_range, {array, range}),
    mutating("retain", retain_by, {array, function}),
    mutating("retain", retain, {array, integer, integer}),
    mutating("retain", retain_range, {array, range}),
    mutating("splice", splice, {array, integer, integer, array}),
    mutating("splice", splice_range, {array, range, array}),
    mutating("split", split, {array, integer}),
    mutating("pad", pad, {array, integer, any_type}),
    pure("contains", contains, {array, any_type}),
    pure("index_of", index_of_by, {array, callback}),
    pure("index_of", index_of_by_from, {array, callback, integer}),
    pure("index_of", index_of, {array, any_type}),
    pure("index_of", index_of_from, {array, any_type, integer}),
    pure("find", find, {array, function}),
    pure("find", find_from, {array, function, integer}),
    pure("find_map", find_map, {array, function}),
    pure("find_map", find_map_start, {array, function, integer}),
    pure("map", map, {array, function}),
    pure("filter", filter, {array, function}),
    pure("for_each", for_each, {array, function}),
    pure("reduce", reduce, {array, function}),
    pure("reduce", reduce_from, {array, function, any_type}),
    pure("reduce_rev", reduce_rev, {array, function}),
    pure("reduce_rev", reduce_rev_from, {array, function, any_type}),
    pure("some", some, {array, function}),
    pure("all", all, {array, function}),
    mutating("sort", sort, {array}),
    mutating("sort", sort_with, {array, function}),
    mutating("sort_desc", sort_desc, {array}),
    mutating("sort_by", sort_by, {array, function}),
    mutating("dedup", dedup, {array}),
    mutating("dedup", dedup_with, {array, function}),
    pure("zip", zip, {array, array, function}),
};

}  // namespace

FunctionGroup basic_array_functions() { return {"basic array", functions}; }

}  // namespace brivet::brivet_usage::rules
