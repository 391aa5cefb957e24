/*
 * Appends lines to the hub's log and formats times for it. WriteLogLine does not create the
 * folder, so CreateLogFolder has to succeed first where the folder is missing. No time is added to
 * a line, so a caller that wants one puts the FormatLogTime result into the text.
 */
#include "hub/LogFile.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

namespace orv {

std::string LogFilePath(std::string_view windowsFolder) {
  return std::string(windowsFolder) + "/temp/OrvAvCtrl.log";
}

bool CreateLogFolder(std::string_view windowsFolder) {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::path(windowsFolder) / "temp";
  std::filesystem::create_directories(folder, error);
  return !error && std::filesystem::is_directory(folder, error);
}

void WriteLogLine(std::string_view windowsFolder, std::string_view text) {
  const std::string path = LogFilePath(windowsFolder);
  // "a+": read and append, created when missing; no lock is taken.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "a+b"),
                                                       &std::fclose);
  if (!file) return;
  // The length comes from the view, so the text needs no terminating null.
  std::fwrite(text.data(), 1, text.size(), file.get());
  std::fwrite("\r\n", 1, 2, file.get());
  std::fflush(file.get());
}

std::string FormatLogTime(const LocalTime& time) {
  char line[64];
  // 5 March 2024, 9:07:02 becomes "2024\03\05  09:07:02"; the zero padding keeps the columns
  // aligned.
  std::snprintf(line, sizeof line, "%04d\\%02d\\%02d  %02d:%02d:%02d", time.year, time.month,
                time.day, time.hour, time.minute, time.second);
  return line;
}

}  // namespace orv
