/*
 * Turns the words of a registry command line into a RegRequest and carries such a request out on
 * the Registry handed in. Parsing touches no registry: it settles hive, key, value name, type and
 * data, and answers with either a request or the reason there is none. Running picks one function
 * per verb, and each reports through a RegOutcome, so printing and the process exit are left to
 * the caller. An absent value name means the whole key and an empty one the default value, a
 * difference that parsing, running and messages all rely on.
 */
#include "tools/reg/RegCommand.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <string_view>

namespace orv {
namespace {

// Used only to compare words without case; the text as typed is what goes into the request. The
// lambda takes unsigned char because std::toupper is undefined for negative values, which bytes
// above 0x7f have where char is signed.
std::string Upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

struct RootName {
  std::string_view name;
  Hive hive;
};
// Names here must be upper case, because SplitKey compares them with the result of Upper.
constexpr std::array<RootName, 6> kRoots{{
    {"HKLM", Hive::LocalMachine},
    {"HKEY_LOCAL_MACHINE", Hive::LocalMachine},
    {"HKCU", Hive::CurrentUser},
    {"HKEY_CURRENT_USER", Hive::CurrentUser},
    {"HKCR", Hive::ClassesRoot},
    {"HKEY_CLASSES_ROOT", Hive::ClassesRoot},
}};

// Cuts at the first backslash and looks the left part up in kRoots. "hklm\Software\Orv\" gives
// LocalMachine and "Software\Orv"; plain "HKLM" gives an empty key, meaning the hive itself. An
// unknown root returns false and leaves the request unchanged.
bool SplitKey(std::string_view full, RegRequest& request) {
  const std::size_t slash = full.find('\\');
  const std::string root = Upper(full.substr(0, slash));
  for (const RootName& candidate : kRoots) {
    if (root != candidate.name) continue;
    request.hive = candidate.hive;
    request.key =
        slash == std::string_view::npos ? std::string() : std::string(full.substr(slash + 1));
    while (!request.key.empty() && request.key.back() == '\\') request.key.pop_back();
    return true;
  }
  return false;
}

std::optional<RegType> ParseType(std::string_view text) {
  const std::string upper = Upper(text);
  if (upper == "REG_SZ") return RegType::Sz;
  if (upper == "REG_EXPAND_SZ") return RegType::ExpandSz;
  if (upper == "REG_DWORD") return RegType::Dword;
  return std::nullopt;
}

// The whole text must be a number that fits a DWORD. "0x1F" gives 31 and "010" gives 10, as a
// leading zero does not mean octal. "0x" alone keeps base 10, stops at the x and is refused, as
// are "-1", "12a" and the empty string.
std::optional<DWORD> ParseDword(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  DWORD value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Names the target in messages: the key alone, or the key followed by "(Default)" or "/v NAME".
// The hive is not part of it.
std::string Describe(const RegRequest& request) {
  std::string text = request.key;
  if (request.name) text += request.name->empty() ? " (Default)" : " /v " + *request.name;
  return text;
}

RegOutcome Fail(std::string error) { return {1, {}, "ERROR: " + std::move(error)}; }

// The type and data of a value as a query shows them, read through the
// registry's own readers.
std::string ValueText(Registry& registry, const RegRequest& request, const std::string& name,
                      const RegValue& value) {
  if (value.type == RegType::Dword) {
    // Hex digits are written without padding, so 31 shows as 0x1f. If ReadDword gives nothing,
    // control falls through to the last line and the value is shown by its size in bytes.
    if (const auto number = ReadDword(registry, request.hive, request.key, name)) {
      char hex[16];
      const auto end = std::to_chars(hex, hex + sizeof hex, *number, 16).ptr;
      return "REG_DWORD    0x" + std::string(hex, end);
    }
  }
  if (value.type == RegType::Sz || value.type == RegType::ExpandSz) {
    const auto text = ReadString(registry, request.hive, request.key, name, value.data.size());
    return std::string(value.type == RegType::Sz ? "REG_SZ" : "REG_EXPAND_SZ") + "    " +
           text.value_or("");
  }
  return "REG_BINARY    (" + std::to_string(value.data.size()) + " bytes)";
}

RegOutcome Add(const RegRequest& request, Registry& registry) {
  // The key comes first, since a value needs one to live in; without a value name, creating it is
  // the whole job.
  if (!registry.CreateKey(request.hive, request.key)) {
    return Fail("could not create the key " + request.key);
  }
  if (!request.name) return {};
  // Keeping an existing value counts as success, with a note in the output, so a script can repeat
  // the same add. This check comes before the data is parsed, so the data plays no part when the
  // value is kept.
  if (!request.force && registry.QueryValue(request.hive, request.key, *request.name)) {
    return {0, "kept the existing value " + Describe(request) + "\n", {}};
  }
  RegValue value;
  if (request.type == RegType::Dword) {
    // REG_DWORD without /d arrives here as an empty string and fails, while the string types
    // accept it and store an empty text.
    const auto number = ParseDword(request.data);
    if (!number) return Fail("\"" + request.data + "\" is not a REG_DWORD number");
    value = MakeDwordValue(*number);
  } else {
    value = MakeStringValue(request.data, request.type);
  }
  if (!registry.SetValue(request.hive, request.key, *request.name, value)) {
    return Fail("could not write " + Describe(request));
  }
  return {};
}

RegOutcome Delete(const RegRequest& request, Registry& registry) {
  // Look before deleting, so that a missing target can be told apart from a deletion that failed.
  // Force excuses only the first: a missing target is then a silent success, but a failed deletion
  // is still an error.
  const bool exists =
      request.name ? registry.QueryValue(request.hive, request.key, *request.name).has_value()
                   : registry.KeyExists(request.hive, request.key);
  if (!exists) {
    if (request.force) return {};
    return Fail("the system was unable to find " + Describe(request));
  }
  const bool deleted = request.name ? registry.DeleteValue(request.hive, request.key, *request.name)
                                    : registry.DeleteKey(request.hive, request.key);
  if (!deleted) return Fail("could not delete " + Describe(request));
  return {};
}

RegOutcome Query(const RegRequest& request, Registry& registry) {
  // Without this check a missing key would look like a key that has no values, which prints
  // nothing and succeeds.
  if (!registry.KeyExists(request.hive, request.key)) {
    return Fail("the system was unable to find " + request.key);
  }
  std::vector<std::string> names;
  if (request.name) {
    names.push_back(*request.name);
  } else {
    names = registry.ValueNames(request.hive, request.key);
  }
  RegOutcome outcome;
  for (const std::string& name : names) {
    const auto value = registry.QueryValue(request.hive, request.key, name);
    // Reached for a name the user gave that does not exist, or a listed one that has gone since.
    // Lines gathered so far are dropped, because Fail starts a new outcome.
    if (!value) return Fail("the system was unable to find " + request.key + " /v " + name);
    outcome.output += "    " + (name.empty() ? std::string("(Default)") : name) + "    " +
                      ValueText(registry, request, name, *value) + "\n";
  }
  return outcome;
}

}  // namespace

RegParse ParseRegArguments(std::span<const std::string> arguments) {
  if (arguments.size() < 2) return {std::nullopt, "a verb and a key are needed"};
  RegRequest request;
  const std::string verb = Upper(arguments[0]);
  if (verb == "ADD") {
    request.verb = RegVerb::Add;
  } else if (verb == "DELETE") {
    request.verb = RegVerb::Delete;
  } else if (verb == "QUERY") {
    request.verb = RegVerb::Query;
  } else {
    return {std::nullopt, "unknown verb \"" + arguments[0] + "\""};
  }
  if (!SplitKey(arguments[1], request)) {
    return {std::nullopt, "\"" + arguments[1] + "\" does not start with HKLM, HKCU or HKCR"};
  }
  // Type and data have defaults in RegRequest, so these flags record whether /t or /d was really
  // given; the checks after the loop need to know.
  bool typed = false;
  bool hasData = false;
  for (std::size_t i = 2; i < arguments.size(); ++i) {
    const std::string option = Upper(arguments[i]);
    const bool hasNext = i + 1 < arguments.size();
    if (option == "/VE") {
      if (request.name) return {std::nullopt, "/v and /ve name the value twice"};
      request.name = std::string();
    } else if (option == "/F") {
      request.force = true;
    } else if ((option == "/V" || option == "/T" || option == "/D") && !hasNext) {
      return {std::nullopt, arguments[i] + " needs an argument"};
    } else if (option == "/V") {
      if (request.name) return {std::nullopt, "/v and /ve name the value twice"};
      request.name = arguments[++i];
    } else if (option == "/T") {
      const auto type = ParseType(arguments[++i]);
      if (!type) return {std::nullopt, "unknown type \"" + arguments[i] + "\""};
      request.type = *type;
      typed = true;
    } else if (option == "/D") {
      request.data = arguments[++i];
      hasData = true;
    } else {
      return {std::nullopt, "unknown argument \"" + arguments[i] + "\""};
    }
  }
  // These checks wait until all options are read, so the options may come in any order.
  if (request.verb != RegVerb::Add && (typed || hasData)) {
    return {std::nullopt, "/t and /d only go with add"};
  }
  // SplitKey has already removed trailing backslashes, so "HKLM\" is caught here just like "HKLM".
  // With /v or /ve only one value is meant, and the request passes.
  if (request.verb == RegVerb::Delete && !request.name && request.key.empty()) {
    return {std::nullopt, "a whole hive cannot be deleted"};
  }
  if (request.verb == RegVerb::Add && !request.name && (typed || hasData)) {
    request.name = std::string();  // data without a name goes to the default value
  }
  return {std::move(request), {}};
}

RegOutcome RunRegCommand(const RegRequest& request, Registry& registry) {
  switch (request.verb) {
    case RegVerb::Add:
      return Add(request, registry);
    case RegVerb::Delete:
      return Delete(request, registry);
    case RegVerb::Query:
      return Query(request, registry);
  }
  // Reached only if the verb holds a value outside the enum; the cases above all return.
  return Fail("unknown verb");
}

// Shows the short hive names only, though kRoots accepts the long ones too.
std::string RegUsage() {
  return "Usage:\n"
         "  OrvReg add KEY [/v NAME | /ve] [/t REG_SZ|REG_EXPAND_SZ|REG_DWORD] [/d DATA] [/f]\n"
         "  OrvReg delete KEY [/v NAME | /ve] [/f]\n"
         "  OrvReg query KEY [/v NAME | /ve]\n"
         "KEY starts with HKLM, HKCU or HKCR. Without /f, add keeps an existing value and\n"
         "delete fails when the key or value is missing.\n";
}

}  // namespace orv
