/*
 * Parses JSON text into a JsonValue tree with a recursive-descent Reader that walks one string by
 * offset. Document reads a single value, rejects anything but whitespace after it, and adds the
 * offset where reading stopped to the failing step's message. Value chooses a reader by the first
 * byte. Object and Array share Elements for the comma-separated list, and String decodes escapes,
 * surrogate pairs included, into UTF-8. On failure the output keeps whatever had been read before
 * the error.
 */
#include "cli/json_value.h"

#include <cctype>
#include <cstdlib>

namespace {

class Reader {
  public:
    // Only a reference to the text is kept, so the text must outlive the Reader, as it does within
    // ParseJson's single expression.
    explicit Reader(const std::string& text) : m_text(text) {}

    bool Document(JsonValue* value, std::string* error) {
        SkipSpace();
        if (!Value(value, 0)) {
            *error = m_error + " at offset " + std::to_string(m_at);
            return false;
        }
        SkipSpace();
        if (m_at != m_text.size()) {
            *error = "text after the value at offset " + std::to_string(m_at);
            return false;
        }
        return true;
    }

  private:
    bool Fail(const char* why) {
        m_error = why;
        return false;
    }
    void SkipSpace() {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\n' ||
                                        m_text[m_at] == '\r' || m_text[m_at] == '\t')) {
            ++m_at;
        }
    }
    bool Literal(const char* word) {
        const std::string w(word);
        if (m_text.compare(m_at, w.size(), w) != 0) {
            return Fail("unknown literal");
        }
        m_at += w.size();
        return true;
    }
    bool Value(JsonValue* v, int depth) {
        // depth counts the enclosing arrays and objects, so a value inside more than 64 of them
        // fails with "value expected", which bounds the recursion.
        if (depth > 64 || m_at >= m_text.size()) {
            return Fail("value expected");
        }
        const char c = m_text[m_at];
        if (c == '{') {
            v->type = JsonValue::Type::kObject;
            return Object(v, depth);
        }
        if (c == '[') {
            v->type = JsonValue::Type::kArray;
            return Array(v, depth);
        }
        if (c == '"') {
            v->type = JsonValue::Type::kString;
            return String(&v->text);
        }
        if (c == 't' || c == 'f') {
            v->type = JsonValue::Type::kBool;
            v->boolean = c == 't';
            // The whole word must match, so "tru" fails with "unknown literal" even though type
            // and boolean were already set.
            return Literal(c == 't' ? "true" : "false");
        }
        if (c == 'n') {
            v->type = JsonValue::Type::kNull;
            return Literal("null");
        }
        v->type = JsonValue::Type::kNumber;
        // Any other first byte goes to Number, which fails with "value expected" when no number
        // character follows, as with "@".
        return Number(&v->number);
    }
    // Takes `c` when it comes next.
    bool Take(char c) {
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    // The elements of an object or array after its opening bracket, each read by `element`,
    // separated by ',' up to `close`.
    template <typename Element>
    bool Elements(char close, const char* expected, Element element) {
        // Skips the bracket that Value already saw. An immediate close such as "[ ]" returns
        // before any element, while a trailing comma as in "[1,]" sends "]" to the element and
        // fails there.
        ++m_at;
        SkipSpace();
        if (Take(close)) {
            return true;
        }
        for (;;) {
            SkipSpace();
            if (!element()) {
                return false;
            }
            SkipSpace();
            if (Take(',')) {
                continue;
            }
            if (Take(close)) {
                return true;
            }
            return Fail(expected);
        }
    }
    bool Object(JsonValue* v, int depth) {
        return Elements('}', "',' or '}' expected", [&] {
            std::string key;
            if (m_at >= m_text.size() || m_text[m_at] != '"' || !String(&key)) {
                return Fail("key expected");
            }
            SkipSpace();
            if (!Take(':')) {
                return Fail("':' expected");
            }
            SkipSpace();
            // The duplicate check must come before members[key], because that lookup would create
            // the entry. Duplicate keys are rejected, not overwritten.
            if (v->members.count(key) != 0) {
                return Fail("key given twice");
            }
            return Value(&v->members[key], depth + 1);
        });
    }
    bool Array(JsonValue* v, int depth) {
        return Elements(']', "',' or ']' expected", [&] {
            // The item is appended first so Value can fill it in place, and an item that fails to
            // parse stays in the array.
            v->items.emplace_back();
            return Value(&v->items.back(), depth + 1);
        });
    }
    bool Hex4(unsigned* unit) {
        // Exactly four hex digits of either case are needed, so "00e9" gives 233.
        if (m_at + 4 > m_text.size()) {
            return Fail("short \\u escape");
        }
        *unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = m_text[m_at++];
            const int digit = h >= '0' && h <= '9'   ? h - '0'
                              : h >= 'a' && h <= 'f' ? h - 'a' + 10
                              : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                     : -1;
            if (digit < 0) {
                return Fail("bad \\u escape");
            }
            *unit = *unit * 16 + static_cast<unsigned>(digit);
        }
        return true;
    }
    static void AppendUtf8(std::string* out, unsigned cp) {
        // Encodes the code point in one to four bytes. 0xE9 becomes 0xC3 0xA9, since 0xE9 >> 6 is
        // 3 and 0xE9 & 0x3F is 0x29.
        if (cp < 0x80) {
            *out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            *out += static_cast<char>(0xC0 | (cp >> 6));
            *out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *out += static_cast<char>(0xE0 | (cp >> 12));
            *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            *out += static_cast<char>(0xF0 | (cp >> 18));
            *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    bool String(std::string* out) {
        ++m_at;  // the opening quote
        while (m_at < m_text.size()) {
            const unsigned char c = static_cast<unsigned char>(m_text[m_at++]);
            if (c == '"') {
                return true;
            }
            // Bytes below 0x20 must arrive escaped. Bytes from 0x80 up are copied as they are,
            // without any UTF-8 check.
            if (c < 0x20) {
                return Fail("raw control byte in a string");
            }
            if (c != '\\') {
                *out += static_cast<char>(c);
                continue;
            }
            // A backslash as the last byte leaves the loop and reports "unterminated string".
            if (m_at >= m_text.size()) {
                break;
            }
            const char e = m_text[m_at++];
            // The two strings pair by position, so 'n' at index 5 maps to the newline at index 5.
            const std::string simple = "\"\\/bfnrt";
            const std::string meaning = "\"\\/\b\f\n\r\t";
            if (simple.find(e) != std::string::npos) {
                *out += meaning[simple.find(e)];
                continue;
            }
            if (e != 'u') {
                return Fail("bad escape");
            }
            unsigned unit = 0;
            if (!Hex4(&unit)) {
                return false;
            }
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                unsigned low = 0;
                if (m_text.compare(m_at, 2, "\\u") != 0) {
                    return Fail("lone high surrogate");
                }
                m_at += 2;
                if (!Hex4(&low) || low < 0xDC00 || low > 0xDFFF) {
                    return Fail("bad low surrogate");
                }
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                return Fail("lone low surrogate");
            }
            AppendUtf8(out, unit);
        }
        return Fail("unterminated string");
    }
    bool Number(double* out) {
        const size_t start = m_at;
        Take('-');
        const size_t digits = m_at;
        // The scan takes every digit, '.', 'e', 'E', '+' and '-' it meets, and strtod must then
        // use up the whole run, so "1-2" fails with "bad number".
        while (m_at < m_text.size() &&
               (std::isdigit(static_cast<unsigned char>(m_text[m_at])) || m_text[m_at] == '.' ||
                m_text[m_at] == 'e' || m_text[m_at] == 'E' || m_text[m_at] == '+' ||
                m_text[m_at] == '-')) {
            ++m_at;
        }
        if (m_at == digits) {
            return Fail("value expected");
        }
        const std::string number = m_text.substr(start, m_at - start);
        char* end = nullptr;
        *out = std::strtod(number.c_str(), &end);
        return end == number.c_str() + number.size() ? true : Fail("bad number");
    }

    const std::string& m_text;
    size_t m_at = 0;
    std::string m_error;
};

}  // namespace

const JsonValue& JsonValue::operator[](const std::string& key) const {
    // A missing key returns one shared default JsonValue, so lookups can be chained, as in
    // v["a"]["b"], without checking each level.
    static const JsonValue kNull;
    const auto found = members.find(key);
    return found == members.end() ? kNull : found->second;
}

bool ParseJson(const std::string& text, JsonValue* value, std::string* error) {
    *value = JsonValue();
    return Reader(text).Document(value, error);
}
