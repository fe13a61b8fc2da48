// A small writer of one JSON value, for upgrade-cli's --json report. The output is plain ASCII:
// control bytes, '"' and '\' are escaped, text in UTF-8 is written as \u escapes, and a byte
// that is no part of a valid UTF-8 sequence (an STB's 8-bit chunk name) is read as
// Windows-1252, as the wizard shows such texts, so that any byte string makes valid JSON.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class JsonWriter {
  public:
    // Containers; a value inside an object needs its Key first.
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    JsonWriter& Key(std::string_view name);
    // Values.
    JsonWriter& String(std::string_view text);
    JsonWriter& Number(int64_t value);
    JsonWriter& Number(uint64_t value);
    JsonWriter& Number(int value) { return Number(static_cast<int64_t>(value)); }
    JsonWriter& Number(unsigned value) { return Number(static_cast<uint64_t>(value)); }
    // `value` in fixed notation with `decimals` digits after the point (0 to 9; none for 0), as
    // "1.250"; null when it is not finite.
    JsonWriter& Fixed(double value, int decimals);
    JsonWriter& Bool(bool value);
    JsonWriter& Null();

    // What was written so far.
    const std::string& Text() const { return m_out; }

  private:
    void BeforeValue();
    JsonWriter& Open(char bracket);
    JsonWriter& Close(char bracket);
    std::string m_out;
    std::vector<bool> m_first;  // per open container: no element written yet
    bool m_afterKey = false;
};

// `text` as a JSON string literal, quotes included.
std::string JsonQuote(std::string_view text);
