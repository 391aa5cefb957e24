/*
 * Holds the text tables and picks one from locale names. The environment functions build an
 * ordered list of languages, StringTableForLanguages passes its entries to FindStringTable until
 * one has a table, and English is used only after the whole list has missed. The tables are
 * constants with static lifetime, so the references handed out stay valid and can be compared by
 * address, as QtTranslationName does.
 */
#include "btncfg/BtnCfgStrings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

namespace orv {
namespace {

// The texts exactly as the tool shows them, trailing blanks included.
constexpr std::array<BtnCfgStringTable, 7> kTables{{
    {1033, "en", "US", "User Define Button Setting", "Open a program file in your notebook",
     "Browse", "OK", "Cancel", "Apply"},
    {12, "fr", "", "Paramètres du bouton défini par l’utilisateur",
     "Ouvrir un programme dans votre ordinateur portable", "Parcourir ", "OK", "Annuler",
     "Appliquer "},
    {1031, "de", "DE", "Benutzerdefinierte Schaltfläche einstellen",
     "Ausführbare Datei auf dem Computer öffnen", "Durchsuchen", "OK", "Abbrechen", "Anwenden"},
    {1049, "ru", "RU", "Настройка кнопки «User Define» (Пользов. определение)",
     "Откройте файл программы в своем ноутбуке", "обзор", "OK", "Отмена", "Применить"},
    {1042, "ko", "KR", "사용자 정의 버튼 설정", "노트북에서 프로그램 파일 열기", "찾아보기",
     "확인 ", "취소", "적용 "},
    {1028, "zh", "TW", "使用者定義按鈕設定", "開啟您筆記型電腦中的程式檔", "瀏覽", "確定", "取消",
     "應用"},
    {2052, "zh", "CN", "用户自定义按钮设定", "打开你计算机上的一个应用程序", "浏览", "确定", "取消",
     "应用"},
}};

// These are positions in kTables and must follow when its rows are reordered.
constexpr std::size_t kEnglish = 0;
constexpr std::size_t kTraditionalChinese = 5;
constexpr std::size_t kSimplifiedChinese = 6;

std::string Lower(std::string_view text) {
  std::string out(text);
  // The lambda takes unsigned char because tolower is undefined for negative values, which plain
  // char can give for non-ASCII bytes.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// "ll_CC.codeset@modifier" -> ("ll", "CC"), both lower case.
std::pair<std::string, std::string> LanguageAndRegion(std::string_view locale) {
  // A name without "." or "@" is kept whole, as substr accepts npos for its length. "de_DE.UTF-8"
  // becomes "de_DE" and then ("de", "de").
  locale = locale.substr(0, locale.find_first_of(".@"));
  const std::size_t separator = locale.find_first_of("_-");
  if (separator == std::string_view::npos) return {Lower(locale), {}};
  return {Lower(locale.substr(0, separator)), Lower(locale.substr(separator + 1))};
}

}  // namespace

std::string_view BtnCfgStringTable::Text(BtnCfgText id) const {
  switch (id) {
    case BtnCfgText::Title:
      return title;
    case BtnCfgText::ProgramChoice:
      return programChoice;
    case BtnCfgText::Browse:
      return browse;
    case BtnCfgText::Ok:
      return ok;
    case BtnCfgText::Cancel:
      return cancel;
    case BtnCfgText::Apply:
      return apply;
  }
  return {};
}

const std::array<BtnCfgStringTable, 7>& BtnCfgStringTables() { return kTables; }

namespace {

// The table for the locale's language; null when the language has none.
const BtnCfgStringTable* FindStringTable(std::string_view locale) {
  const auto [language, region] = LanguageAndRegion(locale);
  for (const auto& table : kTables) {
    // Regions are stored in upper case and the parsed one is lower case, hence Lower. The French
    // table has no region and is reached through the language loop below, for "fr" and "fr_CA"
    // alike.
    if (!table.region.empty() && language == table.language && region == Lower(table.region)) {
      return &table;
    }
  }
  // This must come before the loop below, which would give a plain "zh" the Traditional table, the
  // first Chinese one in the array.
  if (language == "zh") {
    const bool traditional = region == "hk" || region == "mo";
    return &kTables[traditional ? kTraditionalChinese : kSimplifiedChinese];
  }
  for (const auto& table : kTables) {
    // "de_AT" ends here with the German table, since only its language matches.
    if (language == table.language) return &table;
  }
  return nullptr;
}

bool IsCLocale(std::string_view locale) { return locale == "C" || locale == "POSIX"; }

}  // namespace

const BtnCfgStringTable& StringTableForLocale(std::string_view locale) {
  if (const BtnCfgStringTable* table = FindStringTable(locale)) return *table;
  return kTables[kEnglish];
}

const BtnCfgStringTable& StringTableForLanguages(std::span<const std::string> languages) {
  for (const std::string& language : languages) {
    if (const BtnCfgStringTable* table = FindStringTable(language)) return *table;
  }
  return kTables[kEnglish];
}

std::vector<std::string> MessagesLanguagesFromEnvironment() {
  const std::string_view locale = MessagesLocaleFromEnvironment();
  std::vector<std::string> languages;
  const char* list = std::getenv("LANGUAGE");
  if (list && !IsCLocale(locale)) {
    std::string_view rest(list);
    while (!rest.empty()) {
      // Without a further colon, find gives npos and the entry is the whole rest; "de::fr" yields
      // "de" and "fr".
      const std::size_t colon = rest.find(':');
      if (const std::string_view entry = rest.substr(0, colon); !entry.empty()) {
        languages.emplace_back(entry);
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  // Added even when LANGUAGE was used, so the list is never empty.
  languages.emplace_back(locale);
  return languages;
}

std::string QtTranslationName(const BtnCfgStringTable& table) {
  // The comparison is by address, so the argument must be a reference into kTables; a copy of the
  // English table would be answered with "en".
  if (&table == &kTables[kEnglish]) return {};
  // Qt's translations know Chinese by script region only.
  if (table.language == "zh") return "zh_" + std::string(table.region);
  return std::string(table.language);
}

std::string_view MessagesLocaleFromEnvironment() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // A variable set to nothing is passed over, so an empty LC_ALL still lets LANG decide. The
    // view points into the environment's own storage and must be used before the environment
    // changes.
    if (value && *value) return value;
  }
  return "C";
}

}  // namespace orv
