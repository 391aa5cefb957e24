#pragma once
// The settings tool's texts in its seven languages, and the choice of one
// table from the user's locale.
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// The languages to try, in gettext's order: the entries of LANGUAGE (a
// colon-separated list; empty entries skipped), then the messages locale.
// As gettext does, LANGUAGE is not looked at when that locale is "C" or
// "POSIX": a program run in the C locale speaks English whatever LANGUAGE
// says.
std::vector<std::string> MessagesLanguagesFromEnvironment();

// The table of the first language that has one: language and region first,
// then the primary language (as StringTableForLocale); English (United
// States) when none has.
const BtnCfgStringTable& StringTableForLanguages(std::span<const std::string> languages);

// The name of Qt's own translation that speaks the table's language
// ("de", "zh_TW" ...; the file is "qtbase_" + name + ".qm"); empty for English,
// which Qt speaks without one.
std::string QtTranslationName(const BtnCfgStringTable& table);

}  // namespace orv
