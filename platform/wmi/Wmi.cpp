/*
 * Takes apart the two texts a WMI client passes in, a notification query and a namespace path.
 * Both parsers walk a view over the caller's text from left to right, copy only the accepted part
 * and give an empty string for any other form. Callers must test for that empty result, as no
 * reason for the refusal is given.
 */
#include "platform/wmi/Wmi.h"

#include <cctype>

namespace orv {
namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

// Takes the next blank-separated word off `text`.
std::string_view NextWord(std::string_view& text) {
  text = Trim(text);
  std::size_t end = 0;
  while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
  std::string_view word = text.substr(0, end);
  text.remove_prefix(end);
  return word;
}

bool IsClassName(std::string_view name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front()))) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

}  // namespace

std::string EventClassOfQuery(std::string_view query) {
  std::string_view rest = query;
  if (!EqualsNoCase(NextWord(rest), "SELECT") || NextWord(rest) != "*" ||
      !EqualsNoCase(NextWord(rest), "FROM")) {
    return {};
  }
  std::string_view className = NextWord(rest);
  // Anything after the class name, such as a WHERE clause, makes the query another form.
  if (!Trim(rest).empty() || !IsClassName(className)) return {};
  return std::string(className);
}

std::string LocalNamespacePath(std::string_view nameSpace) {
  std::string_view rest = nameSpace;
  if (rest.starts_with("\\\\")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('\\');
    if (slash == std::string_view::npos) return {};
    std::string_view machine = rest.substr(0, slash);
    if (machine != "." && !EqualsNoCase(machine, "localhost")) return {};
    // For \\.\ROOT\WMI, rest is .\ROOT\WMI here with the slash at 1, which leaves ROOT\WMI; text
    // without a machine part is taken as it is.
    rest.remove_prefix(slash + 1);
  }
  if (rest.empty() || rest.front() == '\\' || rest.back() == '\\') return {};
  for (char c : rest) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '\\') return {};
  }
  return std::string(rest);
}

}  // namespace orv
