#pragma once

// A quick walk over JSON of the plain kind devices write: objects, arrays, text without escapes,
// whole numbers of up to 18 digits, true, false and null. The JSON library's own walk reads a
// character at a time through several layers and costs most of what reading an answer costs; this
// one reads such text some ten times faster. It says no to anything else, valid or not, and to an
// object that gives a member twice, and the caller then reads the text with the library, which
// also says what is wrong with it.

#include <string_view>

namespace obrindel {

// What the walk meets, in the order of the text. Each returns whether the walk goes on.
class JsonEvents {
 public:
  virtual ~JsonEvents() = default;
  virtual bool StartObject() = 0;
  virtual bool Key(std::string_view name) = 0;  // of the walked text, valid while it is
  virtual bool EndObject() = 0;
  virtual bool StartArray() = 0;
  virtual bool EndArray() = 0;
  virtual bool Text(std::string_view value) = 0;  // likewise: text without escapes is as written
  virtual bool Number(long long value) = 0;
  virtual bool Boolean(bool value) = 0;
  virtual bool Null() = 0;
};

// Walks `text`, one JSON value with white space around it. True when the text is of that plain
// kind and every event went on; false when an event stopped the walk or the text is of another
// kind (escapes in text, fractions, exponents, a byte order mark, nesting deeper than 32, more
// members open at once than net/MemberNames.h keeps) or gives a member of an object twice, or is
// no JSON at all.
bool WalkPlainJson(std::string_view text, JsonEvents& events);

}  // namespace obrindel
