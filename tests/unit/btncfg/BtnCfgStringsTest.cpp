/*
 * Checks how the button texts are chosen from the POSIX locale variables and what the tables
 * contain. A locale name goes to StringTableForLocale, while a list from
 * MessagesLanguagesFromEnvironment goes to StringTableForLanguages; both give a table known by its
 * numeric languageId. Two of the tests change variables of the whole process, so they set or clear
 * what they depend on and unset it again at the end, without restoring earlier values.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "btncfg/BtnCfgStrings.h"

namespace orv {
namespace {

// Codeset and modifier have no effect on the result, and the territory matters only for Chinese:
// TW, HK and MO give 1028, while CN, SG and a bare "zh" give 2052. Japanese, the C names and the
// empty string end at 1033, the same id as en_GB.
TEST(BtnCfgStrings, LanguageChosenFromTheLocale) {
  const std::vector<std::pair<std::string, unsigned>> cases{
      {"de_DE", 1031},        {"de_DE.UTF-8", 1031}, {"de_AT.UTF-8@euro", 1031},
      {"fr_CA", 12},          {"fr_FR.UTF-8", 12},   {"ru_RU", 1049},
      {"ru_UA.KOI8-U", 1049}, {"ko_KR", 1042},       {"ko", 1042},
      {"zh_TW", 1028},        {"zh_CN", 2052},       {"zh_HK", 1028},
      {"zh_MO.UTF-8", 1028},  {"zh_SG", 2052},       {"zh", 2052},
      {"ja_JP", 1033},        {"en_GB", 1033},       {"C", 1033},
      {"C.UTF-8", 1033},      {"POSIX", 1033},       {"", 1033},
  };
  for (const auto& [locale, id] : cases) {
    EXPECT_EQ(StringTableForLocale(locale).languageId, id) << locale;
  }
}

TEST(BtnCfgStrings, LocaleFromLcAllThenLcMessagesThenLang) {
  setenv("LC_ALL", "", 1);
  setenv("LC_MESSAGES", "ko_KR.UTF-8", 1);
  setenv("LANG", "de_DE.UTF-8", 1);
  EXPECT_EQ(MessagesLocaleFromEnvironment(), "ko_KR.UTF-8") << "an empty LC_ALL does not count";
  setenv("LC_ALL", "zh_HK", 1);
  EXPECT_EQ(MessagesLocaleFromEnvironment(), "zh_HK");
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  EXPECT_EQ(MessagesLocaleFromEnvironment(), "de_DE.UTF-8");
  unsetenv("LANG");
  EXPECT_EQ(MessagesLocaleFromEnvironment(), "C");
}

// LANGUAGE comes first, entry by entry, as gettext reads it, except in the C
// locale.
TEST(BtnCfgStrings, LanguageListComesBeforeTheLocaleOutsideTheCLocale) {
  struct Case {
    const char* language;  // nullptr: unset
    const char* lang;
    unsigned id;
  };
  const std::vector<Case> cases{
      {"de", "fr_FR.UTF-8", 1031},
      {"ja:ko_KR:de", "fr_FR.UTF-8", 1042},  // the first entry with a table
      {"::zh_HK", "en_US.UTF-8", 1028},      // empty entries skipped
      {"ja:pt_BR", "ru_RU.UTF-8", 1049},     // none has a table: the locale
      {"", "ko_KR.UTF-8", 1042},
      {"de", "C", 1033},  // the C locale ignores LANGUAGE
      {"de", "POSIX", 1033},
      {"de", nullptr, 1033},    // no locale at all is C
      {"de", "C.UTF-8", 1031},  // a real locale, not C
      {nullptr, "de_DE.UTF-8", 1031},
  };
  // Both variables outrank LANG, so a value inherited from the shell would decide in place of
  // c.lang.
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  for (const auto& c : cases) {
    // Variables outlive an iteration, so a null entry has to remove the value of the previous
    // case.
    if (c.language) {
      setenv("LANGUAGE", c.language, 1);
    } else {
      unsetenv("LANGUAGE");
    }
    if (c.lang) {
      setenv("LANG", c.lang, 1);
    } else {
      unsetenv("LANG");
    }
    EXPECT_EQ(StringTableForLanguages(MessagesLanguagesFromEnvironment()).languageId, c.id)
        << (c.language ? c.language : "(unset)") << " / " << (c.lang ? c.lang : "(unset)");
  }
  setenv("LANGUAGE", "de", 1);
  setenv("LANG", "fr_FR.UTF-8", 1);
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(StringTableForLanguages(MessagesLanguagesFromEnvironment()).languageId, 1033u)
      << "LC_ALL=C outranks LANG and switches LANGUAGE off";
  unsetenv("LC_ALL");
  unsetenv("LANGUAGE");
  unsetenv("LANG");
}

TEST(BtnCfgStrings, TextsKeepTheirExactCharactersAndTrailingBlanks) {
  const auto& fr = StringTableForLocale("fr");
  EXPECT_EQ(fr.Text(BtnCfgText::Browse), "Parcourir ");
  EXPECT_EQ(fr.Text(BtnCfgText::Apply), "Appliquer ");
  // The literal is split after \xA9 because a hex escape takes in all hex digits that follow, and
  // the "f" of "fini" is one.
  EXPECT_EQ(fr.Text(BtnCfgText::Title),
            "Param\xC3\xA8tres du bouton d\xC3\xA9"
            "fini par l\xE2\x80\x99utilisateur");  // U+2019, not an apostrophe
  const auto& ko = StringTableForLocale("ko_KR");
  EXPECT_EQ(ko.Text(BtnCfgText::Ok), "\xED\x99\x95\xEC\x9D\xB8 ");
  EXPECT_EQ(ko.Text(BtnCfgText::Apply), "\xEC\xA0\x81\xEC\x9A\xA9 ");
  EXPECT_EQ(StringTableForLocale("ru_RU").Text(BtnCfgText::Browse),
            "\xD0\xBE\xD0\xB1\xD0\xB7\xD0\xBE\xD1\x80");  // lower-case, as given
  // The exact comparisons cover three languages; this loop makes sure that no table leaves one of
  // these six texts empty.
  for (const auto& table : BtnCfgStringTables()) {
    for (auto id : {BtnCfgText::Title, BtnCfgText::ProgramChoice, BtnCfgText::Browse,
                    BtnCfgText::Ok, BtnCfgText::Cancel, BtnCfgText::Apply}) {
      EXPECT_FALSE(table.Text(id).empty()) << table.languageId;
    }
  }
}

}  // namespace
}  // namespace orv
