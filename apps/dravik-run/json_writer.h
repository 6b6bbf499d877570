// A small JSON writer: objects, arrays, strings, numbers, booleans and null, written in order into
// one string. Numbers are written with std::to_chars in their shortest round-trip form, so the
// locale never changes them; a number that is not finite is written as null.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dravik::run {

class JsonWriter {
 public:
  JsonWriter& BeginObject() { return Open('{'); }
  JsonWriter& EndObject() { return Close('}'); }
  JsonWriter& BeginArray() { return Open('['); }
  JsonWriter& EndArray() { return Close(']'); }
  // The name of the next member of the open object.
  JsonWriter& Key(std::string_view name);

  // Text as a JSON string: quotes, backslashes and control characters escaped; valid UTF-8
  // passes unchanged, any other byte is taken as Latin-1 and written as \u00XX.
  JsonWriter& String(std::string_view text);
  JsonWriter& Number(double value);
  JsonWriter& Number(float value);  // the shortest form that reads back as the same float
  JsonWriter& Whole(int64_t value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();

  const std::string& Text() const { return out_; }

 private:
  // A comma before every value of an array and every member of an object but the first.
  void BeforeValue();
  JsonWriter& Open(char bracket);
  JsonWriter& Close(char bracket);
  template <class T>
  JsonWriter& Formatted(T value);

  std::string out_;
  std::vector<bool> first_;  // per open object or array: no member written yet
  bool afterKey_ = false;
};

}  // namespace dravik::run
