// A strict little JSON reader for the tests of upgrade-cli's --json report: any text it does not
// take as exactly one JSON value (with white space around it) is an error, so a stray line on
// stdout fails the test. \u escapes become UTF-8.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

struct JsonValue {
    enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };
    Type type = Type::kNull;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;

    bool Has(const std::string& key) const { return members.count(key) != 0; }
    // The member `key`; a null value when there is none.
    const JsonValue& operator[](const std::string& key) const;
    const JsonValue& operator[](size_t index) const { return items.at(index); }
    bool IsNull() const { return type == Type::kNull; }
};

// Reads `text`; false with *error set when it is not one JSON value.
bool ParseJson(const std::string& text, JsonValue* value, std::string* error);
