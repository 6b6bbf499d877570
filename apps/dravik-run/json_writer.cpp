/*
 * Appends JSON to one string, using a stack with one flag per open object or array to decide where
 * commas go. Each value passes through BeforeValue(), which either follows a pending key or
 * separates it from its predecessor. Nesting is not checked: callers must pair every opening with
 * its closing and put a key before each member's value.
 */
#include "json_writer.h"

#include <charconv>
#include <cmath>
#include <cstddef>

namespace dravik::run {
namespace {

// The length of the valid UTF-8 sequence at the start of `text`, or 0.
std::size_t Utf8Length(std::string_view text) {
  // `text` must not be empty, which the loop in String() ensures. Bytes are read as unsigned,
  // since a signed char would fail the range tests from 0x80 up.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  uint32_t code = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (byte(i) & 0x3Fu);
  }
  // No overlong forms, no surrogates, nothing beyond U+10FFFF.
  const uint32_t least = length == 3 ? 0x800u : length == 4 ? 0x10000u : 0x80u;
  if (code < least || (code >= 0xD800u && code <= 0xDFFFu) || code > 0x10FFFFu) return 0;
  return length;
}

void AppendEscaped(std::string& out, unsigned char c) {
  constexpr char kHex[] = "0123456789abcdef";
  out += "\\u00";
  out += kHex[c >> 4];
  out += kHex[c & 0xFu];
}

}  // namespace

void JsonWriter::BeforeValue() {
  // A key has already written its comma through String(), so the value after it must add none. At
  // the top level the stack is empty and no comma is due.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
}

JsonWriter& JsonWriter::Open(char bracket) {
  // Must precede the push, so that the comma is judged by the enclosing level.
  BeforeValue();
  out_ += bracket;
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::Close(char bracket) {
  out_ += bracket;
  // Needs an open level, as pop_back on an empty vector is undefined.
  first_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::Key(std::string_view name) {
  String(name);
  out_ += ':';
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view text) {
  BeforeValue();
  out_ += '"';
  while (!text.empty()) {
    const unsigned char c = static_cast<unsigned char>(text.front());
    std::size_t length = 1;
    switch (c) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\n':
        out_ += "\\n";
        break;
      case '\r':
        out_ += "\\r";
        break;
      case '\t':
        out_ += "\\t";
        break;
      case '\b':
        out_ += "\\b";
        break;
      case '\f':
        out_ += "\\f";
        break;
      default:
        if (c < 0x20) {
          AppendEscaped(out_, c);
        } else if (c < 0x80) {
          out_ += static_cast<char>(c);
        } else if ((length = Utf8Length(text)) > 0) {
          out_.append(text.substr(0, length));
        } else {
          length = 1;
          AppendEscaped(out_, c);
        }
    }
    text.remove_prefix(length);
  }
  out_ += '"';
  return *this;
}

template <class T>
JsonWriter& JsonWriter::Formatted(T value) {
  BeforeValue();
  // Room enough for the longest results, 24 characters for a double and 20 for an int64_t, so the
  // error code is not examined.
  char digits[32];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out_.append(digits, result.ptr);
  return *this;
}

JsonWriter& JsonWriter::Number(double value) {
  return std::isfinite(value) ? Formatted(value) : Null();
}

JsonWriter& JsonWriter::Number(float value) {
  return std::isfinite(value) ? Formatted(value) : Null();
}

JsonWriter& JsonWriter::Whole(int64_t value) {
  return Formatted(value);
}

JsonWriter& JsonWriter::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
  return *this;
}

}  // namespace dravik::run
