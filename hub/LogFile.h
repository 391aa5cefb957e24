#pragma once
// The hub's plain-text log "<Windows folder>/temp/OrvAvCtrl.log": one entry per
// line, each ending in CR LF. Never truncated or rotated by the hub.
#include <string>
#include <string_view>

#include "platform/clock/Clock.h"

namespace orv {

std::string LogFilePath(std::string_view windowsFolder);

// Creates "<Windows folder>/temp" (and the Windows folder) when missing, as
// the log's folder always exists where its format comes from. False when it
// cannot be made.
bool CreateLogFolder(std::string_view windowsFolder);

// Appends the text and CR LF. When the file cannot be opened (no temp folder,
// no access) the line is dropped without a word: logging never disturbs the
// hub. Each call is a complete open-append-close, so other programs may read
// or write the file at any time.
void WriteLogLine(std::string_view windowsFolder, std::string_view text);

// "YYYY\MM\DD  hh:mm:ss" (two blanks between date and time).
std::string FormatLogTime(const LocalTime& time);

}  // namespace orv
