// A JSON object written member by member, and its arrays element by element,
// so that a document as large as a whole database is never held at once.
// The text is what Json::dump(2) of the whole document gives (two spaces a
// level, bytes that are not UTF-8 replaced), followed by a newline.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "output.h"

namespace zurin::cli {

class JsonObjectStream {
 public:
  // `sink` takes the text in pieces, in order.
  explicit JsonObjectStream(std::function<void(std::string_view)> sink);

  void member(std::string_view key, const Json& value);
  // An array member: begin_array, an element() for each, end_array.
  void begin_array(std::string_view key);
  void element(const Json& value);
  void end_array();
  // Closes the object; nothing may follow.
  void finish();

 private:
  void key(std::string_view name);
  // `value` as dumped alone, each line after the first indented by `indent`.
  void value(const Json& value, std::size_t indent);

  std::function<void(std::string_view)> sink_;
  bool first_member_ = true;
  bool first_element_ = true;
};

}  // namespace zurin::cli
