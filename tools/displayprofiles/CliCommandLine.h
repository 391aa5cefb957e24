#pragma once
// The command line of the display-profile tool `Cli`, as the hub starts it:
//   Cli Start Load Profilename="NAME"
// (the quotes are gone once the line is split into arguments) and
//   Cli Register     writes the machine setting "Location" that the hub uses
//                    to find this tool: the tool's own folder.
// Keywords are compared without case.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orv::display {

struct CliRequest {
  enum class Verb { LoadProfile, Register } verb = Verb::LoadProfile;
  std::string profileName;
};

std::optional<CliRequest> ParseCliArgs(std::span<const std::string_view> args);

inline constexpr std::string_view kCliUsage =
    "usage: Cli Start Load Profilename=\"NAME\"\n"
    "       Cli Register\n";

}  // namespace orv::display
