// Reading a TOML file of settings so that every mistake is reported at the
// place it was written, as "file:line:column: what is wrong": a syntax error,
// a key nobody asked for, a value of the wrong type or out of range. Shared by
// the tools that read such files (scenarios, board files).
#pragma once

#include <fmt/core.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <toml++/toml.h>
#include <utility>
#include <vector>

#include "hostkit/settings_file_error.h"

namespace hostkit {

// Gives typed, range-checked access to a parsed TOML table and throws settings_file_error at the
// first mistake. read_toml_source yields the text that parse_toml_text turns into a table, and a
// table_reader then works on one table of it. Its getters look keys up through find, which also
// records each key as known, so reject_unknown_keys has to run after the last lookup or it would
// refuse keys not yet asked for. Mistakes in values go through a reporter, which adds the file
// name and position and never returns.
inline const char* type_name(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::table: return "a table";
        case toml::node_type::array: return "an array";
        case toml::node_type::string: return "a string";
        case toml::node_type::integer: return "an integer";
        case toml::node_type::floating_point: return "a number";
        case toml::node_type::boolean: return "a boolean";
        case toml::node_type::date:
        case toml::node_type::time:
        case toml::node_type::date_time: return "a date or time";
        case toml::node_type::none: break;
    }
    return "nothing";
}

// Reports mistakes against the file, at the place they were written.
class reporter {
public:
    explicit reporter(std::string file) : file_(std::move(file)) {}
    [[noreturn]] void fail(const toml::source_region& where, const std::string& what) const {
        throw settings_file_error(fmt::format("{}:{}:{}: {}", file_, where.begin.line, where.begin.column, what));
    }
    [[noreturn]] void fail(const toml::node& node, const std::string& what) const { fail(node.source(), what); }
    [[nodiscard]] const std::string& file() const { return file_; }

private:
    std::string file_;
};

// One table of the file: hands out its keys and, at the end, rejects any
// key nobody asked for.
class table_reader {
public:
    // The reporter and the table are held by reference, so both must outlive the reader. `where`
    // is copied and appears in messages as the name of this table.
    table_reader(const reporter& report, const toml::table& table, std::string where)
        : report_(report), table_(table), where_(std::move(where)) {}
    // Each reader keeps its own set of known keys, so a copy would miss keys asked for through the
    // other one and report them as unknown.
    table_reader(const table_reader&) = delete;
    table_reader& operator=(const table_reader&) = delete;
    ~table_reader() = default;

    // Records the key even when the table lacks it, so an optional key that was left out still
    // appears in the list of known keys. Returns null for a missing key.
    [[nodiscard]] const toml::node* find(std::string_view key) {
        known_.emplace(key);
        return table_.get(key);
    }
    // Does not mark the key as known: a key tested only here is still rejected by
    // reject_unknown_keys.
    [[nodiscard]] bool has(std::string_view key) const { return table_.contains(key); }
    [[nodiscard]] const reporter& report() const { return report_; }
    [[nodiscard]] const toml::table& table() const { return table_; }
    [[nodiscard]] const std::string& where() const { return where_; }

    // For a node the caller already holds; the key serves only the message and is not recorded as
    // known. Integers count as numbers too, so 3 is read as 3.0.
    double number(const toml::node& node, std::string_view key) const {
        if (!node.is_number()) {
            report_.fail(node, fmt::format("'{}' in {} must be a number, not {}", key, where_, type_name(node)));
        }
        const double value = node.value<double>().value_or(0.0);
        // TOML can spell inf and nan as floats, so the type check alone would let them through,
        // and a NaN would then pass a test such as value < 0.0.
        if (!std::isfinite(value)) {
            report_.fail(node, fmt::format("'{}' in {} must be a finite number", key, where_));
        }
        return value;
    }
    double number(std::string_view key, double fallback) {
        const toml::node* node = find(key);
        return node == nullptr ? fallback : number(*node, key);
    }
    // The fallback must not be negative either: the failure path dereferences the key's node,
    // which exists only when the key was written in the table.
    double non_negative(std::string_view key, double fallback) {
        const double value = number(key, fallback);
        if (value < 0.0) {
            report_.fail(*find(key), fmt::format("'{}' in {} must not be negative", key, where_));
        }
        return value;
    }
    // Zero is refused as well as negatives. As in non_negative, the fallback has to satisfy the
    // bound itself, because there is no node to report when the key is absent.
    double positive(std::string_view key, double fallback) {
        const double value = number(key, fallback);
        if (value <= 0.0) {
            report_.fail(*find(key), fmt::format("'{}' in {} must be greater than 0", key, where_));
        }
        return value;
    }
    // Both bounds are inclusive: with low 1 and high 8, 8 is accepted and 9 is refused. A float
    // such as 3.0 is refused even though it is whole. The fallback is returned without a range
    // check, so it may lie outside the bounds to mark an absent key.
    int64_t integer(std::string_view key, int64_t fallback, int64_t low, int64_t high) {
        const toml::node* node = find(key);
        if (node == nullptr) {
            return fallback;
        }
        if (!node->is_integer()) {
            report_.fail(*node, fmt::format("'{}' in {} must be an integer, not {}", key, where_, type_name(*node)));
        }
        const int64_t value = node->value<int64_t>().value_or(0);
        if (value < low || value > high) {
            report_.fail(*node, fmt::format("'{}' in {} must be from {} to {}", key, where_, low, high));
        }
        return value;
    }
    std::string text(std::string_view key, std::string fallback) {
        const toml::node* node = find(key);
        if (node == nullptr) {
            return fallback;
        }
        if (!node->is_string()) {
            report_.fail(*node, fmt::format("'{}' in {} must be a string, not {}", key, where_, type_name(*node)));
        }
        // The view points into the table's own string; copying it lets the result outlive the
        // table.
        return std::string(node->value<std::string_view>().value_or(""));
    }
    bool boolean(std::string_view key, bool fallback) {
        const toml::node* node = find(key);
        if (node == nullptr) {
            return fallback;
        }
        if (!node->is_boolean()) {
            report_.fail(*node, fmt::format("'{}' in {} must be true or false, not {}", key, where_, type_name(*node)));
        }
        return node->value<bool>().value_or(fallback);
    }
    // One of `choices`, by name.
    template <class Value>
    Value choice(std::string_view key, Value fallback, std::initializer_list<std::pair<const char*, Value>> choices) {
        const toml::node* node = find(key);
        if (node == nullptr) {
            return fallback;
        }
        // The key is known to be present here, so text serves as the type check and its empty
        // fallback is not used.
        const std::string name = text(key, "");
        std::string names;
        for (const auto& [choice_name, value] : choices) {
            if (name == choice_name) {
                return value;
            }
            // Collects the names passed over so far; when nothing matches, the message can list
            // them all, as in "'a', 'b'".
            names += fmt::format("{}'{}'", names.empty() ? "" : ", ", choice_name);
        }
        report_.fail(*node, fmt::format("'{}' in {} must be one of {}, not '{}'", key, where_, names, name));
    }
    // Null means only that the key is absent, since a value of another type throws. The array
    // still belongs to the table, so the pointer must not outlive it.
    const toml::array* array(std::string_view key) {
        const toml::node* node = find(key);
        if (node == nullptr) {
            return nullptr;
        }
        if (!node->is_array()) {
            report_.fail(*node, fmt::format("'{}' in {} must be an array, not {}", key, where_, type_name(*node)));
        }
        return node->as_array();
    }
    // Null again means absent. The subtable gets no reader here: its keys are checked only if the
    // caller makes a table_reader for it and calls reject_unknown_keys on that one.
    const toml::table* subtable(std::string_view key) {
        const toml::node* node = find(key);
        if (node == nullptr) {
            return nullptr;
        }
        if (!node->is_table()) {
            report_.fail(*node, fmt::format("'{}' must be a table, not {}", key, type_name(*node)));
        }
        return node->as_table();
    }

    // Every key of the table must have been asked for.
    void reject_unknown_keys() const {
        for (auto&& [key, node] : table_) {
            if (known_.count(std::string(key.str())) == 0) {
                std::string names;
                for (const std::string& name : known_) {
                    names += fmt::format("{}{}", names.empty() ? "" : ", ", name);
                }
                // The position is that of the key, not of its value, so the message points at the
                // misspelled word itself.
                report_.fail(key.source(), fmt::format("unknown key '{}' in {} (known: {})", key.str(), where_, names));
            }
        }
    }

private:
    const reporter& report_;
    const toml::table& table_;
    std::string where_;
    // Being a set, it ignores repeated lookups of a key and lists the known keys in sorted order.
    std::set<std::string, std::less<>> known_;
};

// A row of an array of numbers, such as [time, value].
inline std::vector<double> number_row(const reporter& report, const toml::node& node, size_t size, const char* shape,
                                      const std::string& where) {
    // as_array gives null for a node that is not an array, so one test covers both a wrong type
    // and a wrong length: with size 2, both 5 and [1, 2, 3] are refused.
    const toml::array* row = node.as_array();
    if (row == nullptr || row->size() != size) {
        report.fail(node, fmt::format("each entry of {} must be {}", where, shape));
    }
    std::vector<double> values;
    for (const toml::node& element : *row) {  // cppcheck-suppress nullPointerRedundantCheck ; fail() does not return
        if (!element.is_number()) {
            report.fail(element, fmt::format("each entry of {} must be {} of numbers, not {}", where, shape,
                                             type_name(element)));
        }
        const double value = element.value<double>().value_or(0.0);
        if (!std::isfinite(value)) {
            report.fail(element, fmt::format("entries of {} must be finite numbers", where));
        }
        values.push_back(value);
    }
    return values;
}

// The whole text of a file; `what` names the kind of file in the message.
inline std::string read_toml_source(const std::filesystem::path& path, std::string_view what) {
    std::error_code error;
    // Opening a directory as a stream can succeed on Linux and fail only on reading, which would
    // look like an empty file. The error_code form does not throw for a missing path; that case
    // falls through to the open below.
    if (std::filesystem::is_directory(path, error)) {
        throw settings_file_error(fmt::format("{}: is a directory, not a {}", path.string(), what));
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw settings_file_error(fmt::format("{}: cannot read the {}", path.string(), what));
    }
    std::ostringstream text;
    // For an empty file this inserts nothing and sets the fail bit of `text`, but str() still
    // returns the empty string.
    text << in.rdbuf();
    return text.str();
}

// Parses TOML text; a syntax error becomes a settings_file_error at its place.
inline toml::table parse_toml_text(std::string_view text, const std::string& file) {
    try {
        return toml::parse(text, file);
    } catch (const toml::parse_error& error) {
        throw settings_file_error(fmt::format("{}:{}:{}: {}", file, error.source().begin.line, error.source().begin.column,
                                          error.description()));
    }
}

}  // namespace hostkit
