/*
 * Turns calls into JSON text on the fly: each call passes its pieces straight to the sink, and the
 * flags for the first member and first element decide whether a comma comes before the next item.
 * The constructor writes the opening brace, so calls must come in document order, with an array
 * closed before the next member and finish() last.
 */
#include "json_stream.h"

namespace zurin::cli {
namespace {

constexpr std::size_t kIndent = 2;

}  // namespace

JsonObjectStream::JsonObjectStream(std::function<void(std::string_view)> sink)
    : sink_(std::move(sink)) {
  sink_("{");
}

void JsonObjectStream::key(std::string_view name) {
  sink_(first_member_ ? "\n" : ",\n");
  first_member_ = false;
  sink_(std::string(kIndent, ' '));
  sink_(Json(std::string(name)).dump(-1, ' ', false, Json::error_handler_t::replace));
  sink_(": ");
}

void JsonObjectStream::value(const Json& value, std::size_t indent) {
  const std::string text = value.dump(kIndent, ' ', false, Json::error_handler_t::replace);
  // Strings are escaped, so every line break in the text is the layout's.
  const std::string margin(indent, ' ');
  std::size_t start = 0;
  // Each piece ends with its line break and the margin follows it, so a nested closing brace lines
  // up with its key.
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    sink_(std::string_view(text).substr(start, nl + 1 - start));
    sink_(margin);
  }
  sink_(std::string_view(text).substr(start));
}

void JsonObjectStream::member(std::string_view name, const Json& v) {
  key(name);
  value(v, kIndent);
}

void JsonObjectStream::begin_array(std::string_view name) {
  key(name);
  sink_("[");
  first_element_ = true;
}

void JsonObjectStream::element(const Json& v) {
  sink_(first_element_ ? "\n" : ",\n");
  first_element_ = false;
  sink_(std::string(2 * kIndent, ' '));
  value(v, 2 * kIndent);
}

void JsonObjectStream::end_array() {
  // An empty array is "[]", as dump() writes it.
  if (!first_element_) {
    sink_("\n");
    sink_(std::string(kIndent, ' '));
  }
  sink_("]");
}

// An object without members comes out as {} on one line.
void JsonObjectStream::finish() { sink_(first_member_ ? "}\n" : "\n}\n"); }

}  // namespace zurin::cli
