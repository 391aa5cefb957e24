/*
 * Turns the edit text of two diagnostic dialogs into values, a raw output report and a repeat
 * count, after cutting the text to kDialogTextLimit characters.
 */
#include "hub/panel/HidWriteText.h"

#include "platform/process/Processes.h"

namespace orv {

std::vector<std::uint8_t> ParseHidWriteText(std::string_view text, std::size_t outputLength) {
  std::vector<std::uint8_t> report(outputLength, 0);
  text = text.substr(0, kDialogTextLimit);
  std::size_t index = 1;
  std::size_t pos = 0;
  while (pos < text.size() && index < outputLength) {
    if (text[pos] == ' ') {
      ++pos;
      continue;
    }
    std::size_t end = text.find(' ', pos);
    if (end == std::string_view::npos) end = text.size();
    // The index starts at 1, so "5 1FF" gives byte 1 0x05 and byte 2 0xFF.
    report[index++] = static_cast<std::uint8_t>(ParseUnsignedLong(text.substr(pos, end - pos), 16));
    pos = end;
  }
  return report;
}

std::uint32_t ParseLoopCount(std::string_view text) {
  return ParseUnsignedLong(text.substr(0, kDialogTextLimit), 10);
}

}  // namespace orv
