/*
 * Parses a HID report descriptor into the longest report length per kind, the usage of the first
 * top collection and whether report IDs are used. Parser::Run reads one item at a time with Next
 * and hands it to Apply. Global items update a state that lasts until changed, a local usage lasts
 * until the next main item, and main items add bits to a total per kind and report ID. Summarise
 * turns those totals into byte lengths once the whole descriptor has been accepted.
 */
#include "platform/hid/ReportDescriptor.h"

#include <array>
#include <map>
#include <vector>

namespace orv {
namespace {

// Item types and tags of the short item format.
enum ItemType : std::uint8_t { kMain = 0, kGlobal = 1, kLocal = 2, kReserved = 3 };
enum MainTag : std::uint8_t {
  kInput = 0x8,
  kOutput = 0x9,
  kCollection = 0xA,
  kFeature = 0xB,
  kEndCollection = 0xC
};
// Only the global tags that affect lengths, IDs or usages are listed; ApplyGlobal ignores the
// rest.
enum GlobalTag : std::uint8_t {
  kUsagePage = 0x0,
  kReportSize = 0x7,
  kReportId = 0x8,
  kReportCount = 0x9,
  kPush = 0xA,
  kPop = 0xB
};
enum LocalTag : std::uint8_t { kUsage = 0x0 };
constexpr std::uint8_t kLongItemPrefix = 0xFE;

// Limits beyond which a descriptor is nonsense (as the kernel's parser has
// them): no field is wider than 256 bits or repeated more than 12288 times,
// and the global stack and collections stay shallow.
constexpr std::uint32_t kMaxReportSize = 256;
constexpr std::uint32_t kMaxReportCount = 12288;
constexpr std::size_t kMaxGlobalStack = 4;
constexpr int kMaxCollectionDepth = 64;

// Values in force for the following fields. Push and Pop save and restore them as a whole, the
// report ID included.
struct GlobalState {
  std::uint32_t usagePage = 0;
  std::uint32_t reportSize = 0;
  std::uint32_t reportCount = 0;
  std::uint32_t reportId = 0;
};

struct Item {
  std::uint8_t type = 0;
  std::uint8_t tag = 0;
  std::uint8_t size = 0;  // data bytes: 0, 1, 2 or 4
  std::uint32_t data = 0;
};

// Good for one Run, since position, totals and state are not reset. Failing steps leave their
// reason in error_ for Run to return.
class Parser {
 public:
  explicit Parser(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  ReportDescriptorResult Run() {
    if (bytes_.empty()) return Fail("empty descriptor");
    if (bytes_.size() > kMaxReportDescriptorSize) return Fail("descriptor too large");
    while (pos_ < bytes_.size()) {
      std::optional<Item> item = Next();
      if (!item) return Fail(error_);
      if (!Apply(*item)) return Fail(error_);
    }
    if (depth_ != 0) return Fail("collection not closed");
    if (!topCollection_) return Fail("no top collection");
    return Summarise();
  }

 private:
  // Needs at least one unread byte, which Run's loop guarantees. pos_ does not pass the end, so
  // the size subtractions cannot wrap.
  std::optional<Item> Next() {
    const std::uint8_t prefix = bytes_[pos_++];
    if (prefix == kLongItemPrefix) {
      // Long items carry vendor data that no report layout depends on.
      if (bytes_.size() - pos_ < 2) return Error("truncated long item");
      // The first byte is the data length; the second, the long item's tag, is skipped with it.
      const std::size_t dataSize = bytes_[pos_];
      pos_ += 2;
      if (bytes_.size() - pos_ < dataSize) return Error("truncated long item");
      pos_ += dataSize;
      return Item{kReserved, 0, 0, 0};
    }
    static constexpr std::array<std::uint8_t, 4> kSizes = {0, 1, 2, 4};
    Item item;
    // For prefix 0x75 the size code is 1, the type 1 (global) and the tag 7 (report size).
    item.size = kSizes[prefix & 0x3];
    item.type = (prefix >> 2) & 0x3;
    item.tag = prefix >> 4;
    if (bytes_.size() - pos_ < item.size) return Error("truncated item");
    // Data is little-endian and zero-extended: bytes 34 12 give 0x1234.
    for (std::uint8_t i = 0; i < item.size; ++i) {
      item.data |= static_cast<std::uint32_t>(bytes_[pos_ + i]) << (8 * i);
    }
    pos_ += item.size;
    return item;
  }

  bool Apply(const Item& item) {
    switch (item.type) {
      case kMain:
        return ApplyMain(item);
      case kGlobal:
        return ApplyGlobal(item);
      case kLocal:
        // The first usage before a main item wins, and only a top collection makes use of it. On
        // page 0x0001, usage 0x06 is stored as 0x00010006.
        if (item.tag == kUsage && !localUsage_) {
          // A four-byte usage carries its own page in the high half.
          localUsage_ =
              item.size == 4 ? item.data : ((global_.usagePage & 0xFFFF) << 16) | item.data;
        }
        return true;
      default:
        return true;  // reserved and long items are skipped
    }
  }

  bool ApplyGlobal(const Item& item) {
    switch (item.tag) {
      case kUsagePage:
        global_.usagePage = item.data;
        break;
      case kReportSize:
        if (item.data > kMaxReportSize) return ErrorFlag("report size too large");
        global_.reportSize = item.data;
        break;
      case kReportCount:
        if (item.data > kMaxReportCount) return ErrorFlag("report count too large");
        global_.reportCount = item.data;
        break;
      case kReportId:
        if (item.data == 0 || item.data > 0xFF) return ErrorFlag("invalid report ID");
        // Numbered and unnumbered reports must not mix. This catches an ID that comes after
        // unnumbered fields; AddField catches the opposite order, including a Pop that brings back
        // ID 0.
        if (mainItemsWithoutId_) return ErrorFlag("report ID after unnumbered reports");
        global_.reportId = item.data;
        usesReportIds_ = true;
        break;
      case kPush:
        if (stack_.size() >= kMaxGlobalStack) return ErrorFlag("global stack overflow");
        stack_.push_back(global_);
        break;
      case kPop:
        if (stack_.empty()) return ErrorFlag("global stack underflow");
        global_ = stack_.back();
        stack_.pop_back();
        break;
      default:
        break;  // logical/physical ranges and units do not change lengths
    }
    return true;
  }

  bool ApplyMain(const Item& item) {
    switch (item.tag) {
      case kInput:
      case kOutput:
      case kFeature:
        if (!AddField(item.tag)) return false;
        break;
      case kCollection:
        // Only the first top collection gives the usage. Fields in later ones still count towards
        // the report lengths.
        if (depth_ == 0 && !topCollection_) {
          // Without a usage item, the collection gets usage 0 on the current page.
          const std::uint32_t usage = localUsage_.value_or((global_.usagePage & 0xFFFF) << 16);
          topCollection_ = usage;
        }
        if (++depth_ > kMaxCollectionDepth) return ErrorFlag("collections nested too deep");
        break;
      case kEndCollection:
        if (depth_ == 0) return ErrorFlag("end of collection without collection");
        --depth_;
        break;
      default:
        break;
    }
    localUsage_.reset();  // local items apply to one main item only
    return true;
  }

  bool AddField(std::uint8_t kind) {
    if (global_.reportId == 0) {
      if (usesReportIds_) return ErrorFlag("unnumbered report among numbered ones");
      mainItemsWithoutId_ = true;
    }
    // The entry starts at zero on first use. Fields of the same kind and ID add up even when other
    // items or collections lie between them.
    std::uint64_t& bits = reportBits_[{kind, global_.reportId}];
    bits += static_cast<std::uint64_t>(global_.reportSize) * global_.reportCount;
    // Rounds up to whole bytes and adds the ID byte: 512 bits make 65. Checking after each field
    // keeps the total bounded.
    if ((bits + 7) / 8 + 1 > kMaxReportBytes) return ErrorFlag("report too long");
    return true;
  }

  ReportDescriptorResult Summarise() const {
    std::map<std::uint8_t, std::uint64_t> longest;  // bits of the longest report per kind
    for (const auto& [key, bits] : reportBits_) {
      // Reports with different IDs are separate transfers, so the longest counts, not their sum.
      longest[key.first] = std::max(longest[key.first], bits);
    }
    auto length = [&](std::uint8_t kind) -> std::uint16_t {
      auto it = longest.find(kind);
      // Fields of no bits make no report.
      if (it == longest.end() || it->second == 0) return 0;
      // The ID byte is counted for unnumbered reports too, as HidCaps expects: 12 bits give 2 + 1
      // = 3 bytes.
      return static_cast<std::uint16_t>((it->second + 7) / 8 + 1);
    };
    ReportDescriptorSummary summary;
    summary.caps.inputReportLength = length(kInput);
    summary.caps.outputReportLength = length(kOutput);
    summary.caps.featureReportLength = length(kFeature);
    // Run has already made sure that a top collection exists. 0x00010006 splits into page 1 and
    // usage 6.
    summary.caps.usagePage = static_cast<std::uint16_t>(*topCollection_ >> 16);
    summary.caps.usage = static_cast<std::uint16_t>(*topCollection_ & 0xFFFF);
    summary.usesReportIds = usesReportIds_;
    return {summary, {}};
  }

  std::nullopt_t Error(const char* text) {
    error_ = text;
    return std::nullopt;
  }
  bool ErrorFlag(const char* text) {
    error_ = text;
    return false;
  }
  static ReportDescriptorResult Fail(std::string text) { return {std::nullopt, std::move(text)}; }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
  std::string error_;
  GlobalState global_;
  std::vector<GlobalState> stack_;
  std::optional<std::uint32_t> localUsage_;
  std::optional<std::uint32_t> topCollection_;  // usage page << 16 | usage
  int depth_ = 0;
  bool usesReportIds_ = false;
  // Set by the first field that has no report ID and not cleared, so a later ID is refused.
  bool mainItemsWithoutId_ = false;
  // Bits so far, keyed by main tag and report ID, with 0 for unnumbered reports.
  std::map<std::pair<std::uint8_t, std::uint32_t>, std::uint64_t> reportBits_;
};

}  // namespace

ReportDescriptorResult ParseReportDescriptor(std::span<const std::uint8_t> descriptor) {
  return Parser(descriptor).Run();
}

}  // namespace orv
