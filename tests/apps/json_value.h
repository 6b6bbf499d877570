// A strict reader of JSON text for tests: any deviation from the grammar (a missing comma, an
// unescaped control character, a bad number, trailing text) makes Parse return nothing.
#pragma once

#include <charconv>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace dravik::testing {

// One parsed value, of whichever kind the variant holds. Asking for the wrong kind throws
// std::bad_variant_access, and operator[] throws std::out_of_range on a missing key or index, so a
// test fails at that spot instead of reading a default.
struct JsonValue {
  using Array = std::vector<JsonValue>;
  using Object = std::map<std::string, JsonValue>;
  // nullptr_t stands first, so a default-made value is null.
  std::variant<std::nullptr_t, bool, double, std::string, Array, Object> value;

  bool IsNull() const { return std::holds_alternative<std::nullptr_t>(value); }
  double Number() const { return std::get<double>(value); }
  bool Bool() const { return std::get<bool>(value); }
  const std::string& String() const { return std::get<std::string>(value); }
  const Array& Items() const { return std::get<Array>(value); }
  const Object& Members() const { return std::get<Object>(value); }
  bool Has(const std::string& key) const { return Members().count(key) > 0; }
  const JsonValue& operator[](const std::string& key) const { return Members().at(key); }
  const JsonValue& operator[](std::size_t i) const { return Items().at(i); }
};

// A recursive descent parser over one position, at_. Each reader moves at_ past what it accepts
// and returns nullopt on the first error, which its callers pass up without backtracking.
class JsonParser {
 public:
  static std::optional<JsonValue> Parse(std::string_view text) {
    JsonParser p(text);
    std::optional<JsonValue> v = p.Value();
    p.Blanks();
    // Only blanks may follow the value, so "1 2" fails because at_ stops at the 2.
    if (!v || p.at_ != text.size()) return std::nullopt;
    return v;
  }

 private:
  explicit JsonParser(std::string_view text) : text_(text) {}

  void Blanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  // Skips blanks even when the character is not there and leaves at_ on the next text, so callers
  // can test for one character after another.
  bool Take(char c) {
    Blanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool Literal(std::string_view word) {
    // The character after the word is left to the caller: nullx reads null here, then fails at the
    // x.
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  std::optional<JsonValue> Value() {
    Blanks();
    if (at_ >= text_.size()) return std::nullopt;
    const char c = text_[at_];
    if (c == '{') return ObjectValue();
    if (c == '[') return ArrayValue();
    if (c == '"') {
      std::optional<std::string> s = StringValue();
      if (!s) return std::nullopt;
      return JsonValue{*s};
    }
    if (Literal("null")) return JsonValue{nullptr};
    if (Literal("true")) return JsonValue{true};
    if (Literal("false")) return JsonValue{false};
    // Whatever starts none of the other kinds must be a number, so unknown words fail there.
    return NumberValue();
  }

  std::optional<JsonValue> ObjectValue() {
    Take('{');
    JsonValue::Object members;
    if (Take('}')) return JsonValue{members};
    do {
      Blanks();
      std::optional<std::string> key = StringValue();
      if (!key || !Take(':')) return std::nullopt;
      std::optional<JsonValue> v = Value();
      if (!v) return std::nullopt;
      // Of repeated keys the last one wins.
      members[*key] = *v;
    } while (Take(','));
    // A comma must be followed by another key, so {"a":1,} fails in StringValue and not here.
    if (!Take('}')) return std::nullopt;
    return JsonValue{members};
  }

  // Works as ObjectValue does without the keys; [1,] fails because Value finds nothing to read at
  // the bracket.
  std::optional<JsonValue> ArrayValue() {
    Take('[');
    JsonValue::Array items;
    if (Take(']')) return JsonValue{items};
    do {
      std::optional<JsonValue> v = Value();
      if (!v) return std::nullopt;
      items.push_back(*v);
    } while (Take(','));
    if (!Take(']')) return std::nullopt;
    return JsonValue{items};
  }

  // Four hex digits reach at most FFFF, so three bytes are enough. E9 takes the middle branch: its
  // top bits 3 give C3 and its low six bits 29 give A9.
  static void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  std::optional<std::string> StringValue() {
    if (at_ >= text_.size() || text_[at_] != '"') return std::nullopt;
    ++at_;
    std::string out;
    while (at_ < text_.size()) {
      // Unsigned, since a UTF-8 byte of 80 hex or above would be negative as a signed char and
      // fall under the control character test.
      const unsigned char c = static_cast<unsigned char>(text_[at_++]);
      if (c == '"') return out;
      if (c < 0x20) return std::nullopt;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (at_ >= text_.size()) return std::nullopt;
      const char e = text_[at_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          uint32_t code = 0;
          const char* first = text_.data() + at_;
          if (at_ + 4 > text_.size()) return std::nullopt;
          const auto [end, error] = std::from_chars(first, first + 4, code, 16);
          // from_chars stops at the first non-hex character, so 12G4 reads 12 without an error;
          // the end test rejects it.
          if (error != std::errc() || end != first + 4) return std::nullopt;
          at_ += 4;
          AppendUtf8(out, code);
          break;
        }
        default:
          return std::nullopt;
      }
    }
    return std::nullopt;
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  std::optional<JsonValue> NumberValue() {
    const std::size_t start = at_;
    const auto digits = [&] {
      const std::size_t from = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      return at_ - from;
    };
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    // After a leading 0 no more digits are taken: 012 reads 0 and the caller fails on the 1.
    if (at_ < text_.size() && text_[at_] == '0') {
      ++at_;
    } else if (digits() == 0) {
      return std::nullopt;
    }
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      if (digits() == 0) return std::nullopt;
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (digits() == 0) return std::nullopt;
    }
    double v = 0;
    const auto [end, error] = std::from_chars(text_.data() + start, text_.data() + at_, v);
    // A number of the right form can still be out of double's range: 1e999 fails here.
    if (error != std::errc() || end != text_.data() + at_) return std::nullopt;
    return JsonValue{v};
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace dravik::testing
