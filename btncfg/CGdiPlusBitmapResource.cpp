/*
 * Decodes one embedded PNG into memory and holds no image after a failure, so IsLoaded still tells
 * the outcome later.
 */
#include "btncfg/CGdiPlusBitmapResource.h"

#include <QFile>

#include "platform/debug/Debug.h"

namespace orv {

bool CGdiPlusBitmapResource::Load(std::string_view name) {
  // Cleared first, so that a resource that cannot be opened does not leave the previous image in
  // place.
  image_ = QImage();
  const QString path =
      QStringLiteral(":/btncfg/PNG/") + QString::fromUtf8(name.data(), name.size());
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    DebugLine("orv.btncfg", "no image resource " + std::string(name));
    return false;
  }
  const QByteArray bytes = file.readAll();
  if (bytes.isEmpty() || !image_.loadFromData(bytes, "PNG")) {
    image_ = QImage();
    DebugLine("orv.btncfg", "image resource " + std::string(name) + " is not a readable PNG");
    return false;
  }
  return true;
}

}  // namespace orv
