#include "platform/debug/Debug.h"

#include <QLoggingCategory>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace orv {
namespace {

std::mutex& SinkMutex() {
  static std::mutex mutex;
  return mutex;
}

DebugSink& Sink() {
  static DebugSink sink;
  return sink;
}

// Qt logging categories are created on first use and live for the process;
// QLoggingCategory keeps the name pointer, so the map's key owns the text.
const QLoggingCategory& CategoryFor(std::string_view category) {
  static std::map<std::string, std::unique_ptr<QLoggingCategory>> categories;
  auto it = categories.find(std::string(category));
  if (it == categories.end()) {
    it = categories.emplace(std::string(category), nullptr).first;
    it->second = std::make_unique<QLoggingCategory>(it->first.c_str(), QtWarningMsg);
  }
  return *it->second;
}

}  // namespace

void DebugLine(std::string_view category, std::string_view text) {
  std::lock_guard lock(SinkMutex());
  if (Sink()) {
    Sink()(category, text);
    return;
  }
  const QLoggingCategory& qtCategory = CategoryFor(category);
  if (!qtCategory.isDebugEnabled()) return;
  std::string line(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  QMessageLogger().debug(qtCategory, "%s", line.c_str());
}

void SetDebugSink(DebugSink sink) {
  std::lock_guard lock(SinkMutex());
  Sink() = std::move(sink);
}

}  // namespace orv
