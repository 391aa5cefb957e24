#pragma once
// The debug channel: diagnostic lines that are off unless asked for
// (QT_LOGGING_RULES="orv.*.debug=true"). Categories are "orv.<area>", e.g. orv.hid.
#include <functional>
#include <string_view>

namespace orv {

void DebugLine(std::string_view category, std::string_view text);

// Tests capture the channel; passing an empty function restores the default.
using DebugSink = std::function<void(std::string_view category, std::string_view text)>;
void SetDebugSink(DebugSink sink);

}  // namespace orv
