// A strict little JSON reader: any text it does not take as exactly one JSON value (with white
// space around it) is an error. \u escapes become UTF-8; nesting deeper than 64 is refused, so a
// hostile line cannot exhaust the stack. The station reads its children's event lines with it,
// and the tests the --json report (a stray line on stdout fails them).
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
