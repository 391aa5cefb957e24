/*
 * Turns the argument list into one of two requests, or into nullopt when the count, a keyword or
 * the profile name does not fit.
 */
#include "tools/displayprofiles/CliCommandLine.h"

#include <strings.h>

namespace orv::display {
namespace {

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

constexpr std::string_view kProfileKey = "Profilename=";

}  // namespace

std::optional<CliRequest> ParseCliArgs(std::span<const std::string_view> args) {
  if (args.size() == 1 && SameText(args[0], "Register")) {
    return CliRequest{CliRequest::Verb::Register, {}};
  }
  if (args.size() != 3 || !SameText(args[0], "Start") || !SameText(args[1], "Load")) {
    return std::nullopt;
  }
  std::string_view setting = args[2];
  // The <= also turns away a key without a name: "Profilename=" has 12 characters, so 12 fails and
  // 13 goes on.
  if (setting.size() <= kProfileKey.size() ||
      !SameText(setting.substr(0, kProfileKey.size()), kProfileKey)) {
    return std::nullopt;
  }
  setting.remove_prefix(kProfileKey.size());
  // Quotes that reached the tool (started through a shell, say) are no part
  // of the name.
  if (setting.size() >= 2 && setting.front() == '"' && setting.back() == '"') {
    setting = setting.substr(1, setting.size() - 2);
  }
  // A pair of quotes with nothing between them is empty by now, and a lone quote was not stripped
  // above; both are refused.
  if (setting.empty() || setting.find('"') != std::string_view::npos) return std::nullopt;
  return CliRequest{CliRequest::Verb::LoadProfile, std::string(setting)};
}

}  // namespace orv::display
