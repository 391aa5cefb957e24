/*
 * Turns the text of a hive file into a HiveDocument and back. ParseHive decodes the bytes and runs
 * Parser, which takes lines from Lines, remembers the current key and stores values in it; a bad
 * line is counted and skipped, so the rest still loads. FormatHive writes the keys in folded
 * order, using hex for values that a string or dword cannot show exactly. Lookups go through
 * FoldCase, so names are found in any letter case while their first spelling is kept for output.
 */
#include "platform/registry/linux/HiveFile.h"

#include <QString>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>

#include "platform/registry/Utf16.h"

namespace orv {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kOldHeader = "REGEDIT4";
constexpr std::size_t kWrapColumn = 76;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view Trim(std::string_view text) { return TrimRight(TrimLeft(text)); }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const auto a = static_cast<unsigned char>(text[i]);
    const auto b = static_cast<unsigned char>(prefix[i]);
    if (std::tolower(a) != std::tolower(b)) return false;
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads 1..8 hex digits as the whole of text.
std::optional<std::uint32_t> ParseHexWord(std::string_view text) {
  // Eight digits fill the 32 bits, so a longer text would push digits out at the top.
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  return value;
}

// Reads a quoted string starting at text[0] == '"'; \\ and \" are escapes, a
// backslash before any other character stands for itself. Returns the text
// and advances past the closing quote.
std::optional<std::string> ParseQuoted(std::string_view& text) {
  std::string out;
  std::size_t i = 1;
  // The text "a\\b\c" gives a\b\c: the doubled backslash is one escape and the single one stays.
  // If no closing quote comes, the caller's view is left as it was.
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      text.remove_prefix(i + 1);
      return out;
    }
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) {
      out.push_back(text[i + 1]);
      i += 2;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return std::nullopt;
}

// Bytes as regedit writes them: two hex digits each, separated by commas.
// Anything else (one digit, a trailing comma) is taken for a cut-off list.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  text = Trim(text);
  // An empty list is a value of zero bytes, not an error.
  if (text.empty()) return bytes;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view item = Trim(text.substr(0, comma));
    const auto byte = item.size() == 2 ? ParseHexWord(item) : std::nullopt;
    if (!byte) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(*byte));
    if (comma == std::string_view::npos) return bytes;
    text.remove_prefix(comma + 1);
  }
}

std::optional<RegValue> ParseData(std::string_view data, std::string& problem) {
  data = TrimRight(data);
  if (data.starts_with('"')) {
    auto text = ParseQuoted(data);
    if (!text || !Trim(data).empty()) {
      problem = "unterminated or malformed string";
      return std::nullopt;
    }
    return MakeStringValue(*text);
  }
  if (StartsWithNoCase(data, "dword:")) {
    const std::string_view digits = Trim(data.substr(6));
    // ParseHexWord alone would take fewer digits and misread a cut-off line: 00000010 cut to
    // 0000001 would give 1 instead of 16.
    const auto word = digits.size() == 8 ? ParseHexWord(digits) : std::nullopt;
    if (!word) {
      problem = "malformed dword (eight hex digits expected)";
      return std::nullopt;
    }
    return MakeDwordValue(*word);
  }
  if (StartsWithNoCase(data, "hex")) {
    data.remove_prefix(3);
    RegType type = RegType::Binary;
    if (data.starts_with('(')) {
      const std::size_t close = data.find(')');
      const auto number =
          close == std::string_view::npos ? std::nullopt : ParseHexWord(data.substr(1, close - 1));
      if (!number) {
        problem = "malformed hex(type)";
        return std::nullopt;
      }
      // The number is read as hex and not checked against the known types; AppendHex writes it
      // back in the same way.
      type = static_cast<RegType>(*number);
      data.remove_prefix(close + 1);
    }
    if (!data.starts_with(':')) {
      problem = "missing ':' after hex";
      return std::nullopt;
    }
    auto bytes = ParseHexBytes(data.substr(1));
    if (!bytes) {
      problem = "malformed hex byte list";
      return std::nullopt;
    }
    return RegValue{type, std::move(*bytes)};
  }
  problem = "unknown value data";
  return std::nullopt;
}

// Hands out lines without their LF or CRLF and counts them from 1. A final line break starts no
// further line, so two lines that both end in one give two, not three. The lines are views into
// the text, which must outlive them.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  bool Next(std::string_view& line) {
    if (pos_ > text_.size() || (pos_ == text_.size() && !text_.empty())) return false;
    const std::size_t end = text_.find('\n', pos_);
    line = text_.substr(pos_, end == std::string_view::npos ? std::string_view::npos : end - pos_);
    pos_ = end == std::string_view::npos ? text_.size() + 1 : end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    ++number_;
    return true;
  }
  std::size_t Number() const { return number_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t number_ = 0;
};

class Parser {
 public:
  Parser(std::string_view text, std::string_view root) : lines_(text), root_(root) {}

  HiveParseResult Run() {
    std::string_view line;
    bool sawHeader = false;
    while (lines_.Next(line)) {
      line = TrimLeft(line);
      if (Trim(line).empty() || line.starts_with(';')) continue;
      // Only the first line that is neither blank nor a comment can be the header. If it is not
      // one, that is noted as a problem, yet the line is still tried as a key or value.
      if (!sawHeader) {
        sawHeader = true;
        const std::string_view first = TrimRight(line);
        if (first == kHeader || first == kOldHeader) continue;
        Bad("missing the 'Windows Registry Editor Version 5.00' line");
      }
      if (line.starts_with('[')) {
        KeyLine(TrimRight(line));
      } else if (line.starts_with('"') || line.starts_with('@')) {
        ValueLine(line);
      } else {
        Bad("line is neither a key nor a value");
      }
    }
    return std::move(result_);
  }

 private:
  void Bad(std::string_view problem) {
    // Only the first problem is kept in detail; later ones are just counted. For a continued hex
    // list the number is that of its last line, as Lines has moved on by then.
    if (result_.complete) {
      result_.complete = false;
      result_.firstBadLine = lines_.Number();
      result_.firstProblem = problem;
    }
    ++result_.badLines;
  }

  void KeyLine(std::string_view line) {
    // Cleared before any check, so that values below an unreadable key line are refused rather
    // than added to the key before it.
    current_ = nullptr;
    if (!line.ends_with(']')) return Bad("key line without ']'");
    std::string_view inner = line.substr(1, line.size() - 2);
    // The root must be followed by a backslash or by nothing: HKEY_CURRENT_USER\A fits,
    // HKEY_CURRENT_USERS does not.
    if (!StartsWithNoCase(inner, root_) ||
        (inner.size() > root_.size() && inner[root_.size()] != '\\')) {
      return Bad("key outside this hive");
    }
    inner.remove_prefix(root_.size());
    std::string path;
    if (!NormalizeKeyPath(inner, path)) return Bad("malformed key name");
    current_ = &result_.document.Create(path);
  }

  void ValueLine(std::string_view line) {
    std::string name;
    if (line.starts_with('@')) {
      line.remove_prefix(1);
    } else {
      auto quoted = ParseQuoted(line);
      if (!quoted) return Bad("unterminated value name");
      name = std::move(*quoted);
    }
    line = TrimLeft(line);
    if (!line.starts_with('=')) return Bad("missing '=' after the value name");
    line = TrimLeft(line.substr(1));
    std::string joined;
    // Joined before the key is checked, so the further lines of a refused hex value are consumed
    // with it and not reported one by one.
    if (StartsWithNoCase(line, "hex")) line = JoinContinuations(line, joined);
    if (!current_) return Bad("value outside a readable key");
    std::string problem;
    auto value = ParseData(line, problem);
    if (!value) return Bad(problem);
    current_->Set(name, *value);
  }

  // A hex list ending in a backslash continues on the next line.
  std::string_view JoinContinuations(std::string_view line, std::string& joined) {
    // The result is a view of line when nothing follows, otherwise of joined, which the caller
    // must keep alive. If the file ends after a backslash, the trailing comma stays and
    // ParseHexBytes refuses the list.
    std::string_view piece = TrimRight(line);
    if (!piece.ends_with('\\')) return piece;
    joined.assign(piece.substr(0, piece.size() - 1));
    std::string_view next;
    while (lines_.Next(next)) {
      piece = Trim(next);
      if (!piece.ends_with('\\')) {
        joined.append(piece);
        break;
      }
      joined.append(piece.substr(0, piece.size() - 1));
    }
    return joined;
  }

  Lines lines_;
  std::string_view root_;
  HiveParseResult result_;
  HiveKey* current_ = nullptr;
};

// A UTF-8 mark is dropped and text with a UTF-16LE mark is converted; text without a mark is taken
// as it is.
std::string DecodeFileText(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::string(text.substr(3));
  if (text.starts_with("\xFF\xFE")) {
    text.remove_prefix(2);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    return Utf16ToUtf8(Utf16LeUnits({bytes, text.size()}));
  }
  return std::string(text);
}

void AppendEscaped(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
}

// A string value is written as "text" only when reading that text back gives
// the same bytes: one terminator at the end, no other zero, no line break.
std::optional<std::string> AsPlainText(const RegValue& value) {
  const auto& data = value.data;
  // At least one whole unit is needed, or back() below would have nothing to return.
  if (data.size() < 2 || data.size() % 2 != 0) return std::nullopt;
  std::u16string units = Utf16LeUnits(data);
  if (units.back() != u'\0') return std::nullopt;
  units.pop_back();
  for (char16_t unit : units) {
    if (unit == u'\0' || unit == u'\r' || unit == u'\n') return std::nullopt;
  }
  std::string text = Utf16ToUtf8(units);
  // The final test: text that MakeStringValue would not turn into the same bytes goes out as hex.
  if (MakeStringValue(text).data != data) return std::nullopt;
  return text;
}

void AppendHex(std::string& out, const RegValue& value, std::size_t lineStart) {
  static constexpr char kDigits[] = "0123456789abcdef";
  if (value.type == RegType::Binary) {
    out += "hex:";
  } else {
    char buffer[16];
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::uint32_t>(value.type), 16)
            .ptr;
    out += "hex(";
    out.append(buffer, end);
    out += "):";
  }
  // A line is broken after a comma once it reaches kWrapColumn. With the 8 characters of "a"=hex:
  // and 3 for each byte, 22 bytes make 74 and 23 make 77, so the backslash follows the 23rd byte.
  // Continued lines start with 2 blanks and hold up to 25 bytes.
  for (std::size_t i = 0; i < value.data.size(); ++i) {
    if (i > 0) {
      out.push_back(',');
      if (out.size() - lineStart >= kWrapColumn) {
        out += "\\\n  ";
        lineStart = out.size() - 2;
      }
    }
    out.push_back(kDigits[value.data[i] >> 4]);
    out.push_back(kDigits[value.data[i] & 0xF]);
  }
}

void AppendValue(std::string& out, const HiveValue& entry) {
  const std::size_t lineStart = out.size();
  if (entry.name.empty()) {
    out.push_back('@');
  } else {
    AppendEscaped(out, entry.name);
  }
  out.push_back('=');
  const RegValue& value = entry.value;
  // Dword data that is not 4 bytes long has no eight-digit form and goes out as hex with its type.
  if (value.type == RegType::Dword && value.data.size() == 4) {
    char buffer[9];
    // The data is little-endian: bytes 10 00 00 00 are written as 00000010.
    const std::uint32_t word = static_cast<std::uint32_t>(value.data[0]) |
                               static_cast<std::uint32_t>(value.data[1]) << 8 |
                               static_cast<std::uint32_t>(value.data[2]) << 16 |
                               static_cast<std::uint32_t>(value.data[3]) << 24;
    std::snprintf(buffer, sizeof buffer, "%08x", word);
    out += "dword:";
    out += buffer;
  } else if (auto text = value.type == RegType::Sz ? AsPlainText(value) : std::nullopt) {
    AppendEscaped(out, *text);
  } else {
    AppendHex(out, value, lineStart);
  }
  out.push_back('\n');
}

}  // namespace

// Gives the form under which keys and values are indexed. ASCII is folded by hand without a
// QString; other text uses Qt's Unicode folding, which may change the length, so offsets in a
// folded name need not fit the original.
std::string FoldCase(std::string_view name) {
  const bool ascii = std::all_of(name.begin(), name.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) {
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))
        .toCaseFolded()
        .toStdString();
  }
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Strips backslashes at both ends and keeps the letter case: "\Software\Orv\" becomes
// "Software\Orv", and an empty result is the root. Empty parts are refused, and so are line
// breaks, as a key must fit on one line of the file; normalized is then left untouched.
bool NormalizeKeyPath(std::string_view key, std::string& normalized) {
  while (key.starts_with('\\')) key.remove_prefix(1);
  while (key.ends_with('\\')) key.remove_suffix(1);
  if (key.find("\\\\") != std::string_view::npos) return false;
  if (key.find_first_of("\r\n") != std::string_view::npos) return false;
  normalized.assign(key);
  return true;
}

const HiveValue* HiveKey::Find(std::string_view name) const {
  auto it = index_.find(FoldCase(name));
  return it == index_.end() ? nullptr : &values[it->second];
}

void HiveKey::Set(std::string_view name, const RegValue& value) {
  std::string folded = FoldCase(name);
  // values.size() is the place a new entry will get, so it is taken before push_back. A name that
  // is already there keeps its place and spelling and gets only the new value.
  auto [it, inserted] = index_.try_emplace(folded, values.size());
  if (!inserted) {
    values[it->second].value = value;
    return;
  }
  values.push_back({std::string(name), std::move(folded), value});
}

bool HiveKey::Erase(std::string_view name) {
  auto it = index_.find(FoldCase(name));
  if (it == index_.end()) return false;
  values.erase(values.begin() + static_cast<std::ptrdiff_t>(it->second));
  // Entries after the erased one move down, so the positions are rebuilt: with three values,
  // erasing the second moves the third from 2 to 1.
  index_.clear();
  for (std::size_t i = 0; i < values.size(); ++i) index_.emplace(values[i].folded, i);
  return true;
}

const HiveKey* HiveDocument::Find(std::string_view path) const {
  auto it = keys_.find(FoldCase(path));
  return it == keys_.end() ? nullptr : &it->second;
}

HiveKey* HiveDocument::Find(std::string_view path) {
  auto it = keys_.find(FoldCase(path));
  return it == keys_.end() ? nullptr : &it->second;
}

// Makes the key and the ancestors it lacks: "a\b\c" gives "a", "a\b" and "a\b\c". An empty path
// makes just the root. Existing keys keep their spelling and values.
HiveKey& HiveDocument::Create(std::string_view path) {
  HiveKey* key = nullptr;
  std::size_t pos = 0;
  while (true) {
    pos = path.find('\\', pos);
    const std::string_view prefix = path.substr(0, pos);
    auto [it, inserted] = keys_.try_emplace(FoldCase(prefix));
    if (inserted) it->second.path.assign(prefix);
    key = &it->second;
    if (pos == std::string_view::npos) break;
    ++pos;
  }
  return *key;
}

bool HiveDocument::Erase(std::string_view path) {
  const std::string folded = FoldCase(path);
  auto it = keys_.find(folded);
  if (it == keys_.end()) return false;
  // Every key is below the root, so erasing the root empties the document.
  if (folded.empty()) {
    keys_.clear();
    return true;
  }
  // The key sorts before its subtree, but keys such as "a b" may sort between
  // "a" and "a\\b": erase the key, then exactly the range below it.
  const std::string below = folded + "\\";
  keys_.erase(it);
  for (auto sub = keys_.lower_bound(below); sub != keys_.end() && sub->first.starts_with(below);) {
    sub = keys_.erase(sub);
  }
  return true;
}

std::vector<std::string> HiveDocument::SubKeyNames(std::string_view path) const {
  std::vector<std::string> out;
  const std::string folded = FoldCase(path);
  const std::string below = folded.empty() ? std::string() : folded + "\\";
  // An empty prefix matches every key, so the same walk serves the root. For "a\", the key "a\b"
  // is listed, while "a\b\c" has a further backslash and is passed over.
  for (auto it = keys_.lower_bound(below); it != keys_.end() && it->first.starts_with(below);
       ++it) {
    if (it->first.size() == below.size()) continue;                         // the root itself
    if (it->first.find('\\', below.size()) != std::string::npos) continue;  // deeper
    // Folding may change a name's length, so the shown name is cut from the
    // key's own path.
    const std::string& path = it->second.path;
    const std::size_t slash = path.rfind('\\');
    out.push_back(slash == std::string::npos ? path : path.substr(slash + 1));
  }
  return out;
}

// Spelling is ignored, but the order of values counts: the same two values swapped make the
// documents unequal.
bool HiveDocument::operator==(const HiveDocument& other) const {
  if (keys_.size() != other.keys_.size()) return false;
  for (auto a = keys_.begin(), b = other.keys_.begin(); a != keys_.end(); ++a, ++b) {
    if (a->first != b->first || a->second.values.size() != b->second.values.size()) return false;
    for (std::size_t i = 0; i < a->second.values.size(); ++i) {
      const auto& x = a->second.values[i];
      const auto& y = b->second.values[i];
      if (x.folded != y.folded || x.value != y.value) return false;
    }
  }
  return true;
}

HiveParseResult ParseHive(std::string_view text, std::string_view rootName) {
  // Parser and Lines hold views into this string, so it must live until Run returns.
  const std::string decoded = DecodeFileText(text);
  return Parser(decoded, rootName).Run();
}

// Output is built from keys and values alone, so comment lines of a file that was read do not come
// back. The blank line after each key is for human readers, as Parser skips it.
std::string FormatHive(const HiveDocument& document, std::string_view rootName) {
  std::string out;
  out += kHeader;
  out += "\n\n";
  for (const auto& [folded, key] : document.Keys()) {
    out.push_back('[');
    out += rootName;
    if (!key.path.empty()) {
      out.push_back('\\');
      out += key.path;
    }
    out += "]\n";
    for (const auto& value : key.values) AppendValue(out, value);
    out.push_back('\n');
  }
  return out;
}

}  // namespace orv
