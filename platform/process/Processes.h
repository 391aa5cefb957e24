#pragma once
// Process facility: starting whole Windows-style command lines, environment
// expansion, path tests and the "Windows folder".
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

struct StartOptions {
  bool hidden = false;  // window hidden (SW_HIDE) rather than shown normally
  bool wait = false;    // wait for the program to end
};

// The longest wait for a program: one still running then is asked to end,
// and killed when it has not ended `endGrace` later.
struct WaitLimit {
  explicit WaitLimit(std::chrono::milliseconds limit,
                     std::chrono::milliseconds endGrace = std::chrono::milliseconds(2000))
      : limit(limit), endGrace(endGrace) {}
  std::chrono::milliseconds limit;
  std::chrono::milliseconds endGrace;
};

// StartAndWait's result for a program that was ended at its wait limit.
inline constexpr int kEndedAtWaitLimit = -2;

class Processes {
 public:
  virtual ~Processes() = default;
  // Starts the command line; the first argument is the program. Returns the
  // exit code when waited for, 0 when not waited for, nullopt when the
  // program could not be started.
  virtual std::optional<int> Start(std::string_view commandLine, StartOptions options) = 0;
  // Starts the command line (window hidden or not as `hidden` says) and
  // waits for it at most `limit`: the exit code, kEndedAtWaitLimit when the
  // program was ended at the limit, nullopt when it could not be started.
  virtual std::optional<int> StartAndWait(std::string_view commandLine, bool hidden,
                                          WaitLimit limit) = 0;
  // Expands %VAR% references; unknown ones stay as written.
  virtual std::string ExpandEnvironmentStrings(std::string_view text) = 0;
  // True when a file or folder exists at the (Windows-style) path.
  virtual bool PathExists(std::string_view path) = 0;
  // True when this is a 32-bit program on a 64-bit system.
  virtual bool IsWow64() = 0;
  virtual std::string WindowsFolder() = 0;
};

// The most characters a command line that the suite's programs build may
// hold; a longer one is not started (cutting it could start another program
// or hand over another argument).
inline constexpr std::size_t kMaxCommandLineChars = 259;

// The length of UTF-8 text in characters as the command line's limit counts
// them: UTF-16 code units, so a character outside the Basic Multilingual
// Plane counts twice; a byte that is not valid UTF-8 counts once.
std::size_t CommandLineCharacters(std::string_view utf8);

// Splits a command line by the rules of CommandLineToArgvW:
// - the first argument (the program) runs to the next blank, or when it starts
//   with a quote, to the next quote, with no escapes;
// - in the others, blanks (space, tab) separate arguments outside quotes;
//   2n backslashes before a quote give n backslashes and the quote opens or
//   closes quoting; 2n+1 backslashes before a quote give n backslashes and a
//   literal quote; backslashes not before a quote stand for themselves;
// - a quote that closes quoting and is directly followed by another quote
//   gives a literal quote (and quoting stays closed).
// An empty or blank line gives one empty program name (CommandLineToArgvW
// would name the calling program instead).
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// Expands %NAME% references with lookup; a name that lookup does not know is
// kept as written, % signs included, and expansion goes on after it. A lone %
// stays as it is.
std::string ExpandPercentReferences(
    std::string_view text,
    const std::function<std::optional<std::string>(std::string_view)>& lookup);

// Reads a number as the C library's strtoul does: leading blanks skipped, an
// optional sign, for base 16 an optional 0x prefix, reading stops at the first
// character that is not a digit of the base, no digits gives 0, a value too
// large for 32 bits gives 0xFFFFFFFF (a '-' negates the value modulo 2^32).
std::uint32_t ParseUnsignedLong(std::string_view text, int base);

// The button of a "BtnID:" argument, by which the suite's programs hand each
// other a button: the prefix compared without case, the rest read as
// hexadecimal up to the first other character; nullopt for any other
// argument.
std::optional<std::uint32_t> ParseButtonIdArgument(std::string_view argument);

}  // namespace orv
