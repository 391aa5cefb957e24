#pragma once
// The settings tool's texts in its seven languages, and the choice of one
// table from the user's locale.
#include <array>
#include <string_view>

namespace orv {

// String resource ids of the tool's texts.
enum class BtnCfgText {
  Title = 137,
  ProgramChoice = 138,
  Browse = 139,
  Ok = 140,
  Cancel = 141,
  Apply = 142
};

struct BtnCfgStringTable {
  unsigned languageId;        // the Windows language identifier the table is known by
  std::string_view language;  // ISO 639 code
  std::string_view region;    // ISO 3166 code; empty for a table of the primary language only
  std::string_view title;
  std::string_view programChoice;
  std::string_view browse;
  std::string_view ok;
  std::string_view cancel;
  std::string_view apply;

  std::string_view Text(BtnCfgText id) const;
};

const std::array<BtnCfgStringTable, 7>& BtnCfgStringTables();

// The table for a locale name such as "de_DE.UTF-8" or "zh_HK": language and
// region first, then the primary language, then English (United States).
// Chinese regions without a table of their own take the table of their
// script: Hong Kong and Macao the Traditional (Taiwan) one, all others the
// Simplified (PRC) one.
const BtnCfgStringTable& StringTableForLocale(std::string_view locale);

// The user's locale for messages: the first of LC_ALL, LC_MESSAGES and LANG
// that is set and not empty; "C" when none is.
std::string_view MessagesLocaleFromEnvironment();

}  // namespace orv
