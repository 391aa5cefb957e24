#include <QString>

#include "hub/panel/PanelPictures.h"

// Resources of a static library are registered by name before first use.
static void InitPanelPictureResources() { Q_INIT_RESOURCE(PanelPictures); }

namespace orv {

QImage LoadPanelPicture(int resourceId) {
  static const bool initialised = (InitPanelPictureResources(), true);
  (void)initialised;
  return QImage(QStringLiteral(":/panel/%1").arg(resourceId));
}

}  // namespace orv
