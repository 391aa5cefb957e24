// OrvOsd: the suite's on-screen display. Started at logon, it waits for the
// hub's "WM_ORV_EQ_OSD" and shows the equaliser preset or display mode near
// the bottom-right corner of the primary screen.
//
//   OrvOsd                                  run (until logout or a signal)
//   OrvOsd --render KIND ITEM FRAME FILE    write one picture as the OSD
//                                           shows it (FRAME 1..40 for kind 1)
#include <xcb/xcb.h>

#include <QApplication>
#include <QPainter>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "osd/CMainFrame.h"
#include "osd/OsdImages.h"
#include "osd/OsdWindow.h"
#include "platform/process/linux/TerminationSignals.h"
#include "platform/window/linux/LinuxWindowSystem.h"

namespace {

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

bool XServerAnswers() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool ok = connection && xcb_connection_has_error(connection) == 0;
  if (connection) xcb_disconnect(connection);
  return ok;
}

// The OSD places its own window, which X11 allows and Wayland does not: under
// Wayland it runs on XWayland. Without any display it keeps running on the
// offscreen platform, so the hub still finds its window.
void ChooseQtPlatform() {
  if (IsSet("QT_QPA_PLATFORM")) return;
  if (IsSet("DISPLAY") && XServerAnswers()) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    return;
  }
  std::fprintf(stderr, "OrvOsd: no X display (DISPLAY is %s); running without a screen\n",
               IsSet("DISPLAY") ? "not answering" : "not set");
  qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The picture of (kind, item, frame) as it appears on the screen, with the
// window's alpha applied.
int Render(const orv::osd::OsdImages& images, std::string_view kind, std::string_view item,
           std::string_view frame, const char* file) {
  const int kindValue = std::atoi(std::string(kind).c_str());
  const int itemValue = std::atoi(std::string(item).c_str());
  const int frameValue = std::atoi(std::string(frame).c_str());
  QImage picture;
  double opacity = 1.0;
  if (kindValue == 0) {
    picture = images.Preset(orv::osd::OsdImages::PresetOf(itemValue));
    opacity = orv::osd::kPresetAlpha / 255.0;
  } else if (kindValue == 1 && frameValue >= 1 && frameValue <= orv::osd::kFramesPerSequence) {
    picture = images.Frame(
        orv::osd::OsdImages::FrameIndex(orv::osd::OsdImages::SequenceOf(itemValue), frameValue));
  }
  if (picture.isNull()) {
    std::fprintf(stderr, "OrvOsd: no picture for kind %s item %s frame %s\n",
                 std::string(kind).c_str(), std::string(item).c_str(), std::string(frame).c_str());
    return 2;
  }
  QImage shown(picture.size(), QImage::Format_ARGB32_Premultiplied);
  shown.fill(Qt::transparent);
  QPainter painter(&shown);
  painter.setOpacity(opacity);
  painter.drawImage(0, 0, picture);
  painter.end();
  if (!shown.save(QString::fromLocal8Bit(file), "PNG")) {
    std::fprintf(stderr, "OrvOsd: cannot write %s\n", file);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool render = argc == 6 && std::string_view(argv[1]) == "--render";
  if (render) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  } else {
    ChooseQtPlatform();
  }
  QApplication app(argc, argv);
  // The X window's WM_CLASS class: the class the hub looks the OSD up by.
  QApplication::setApplicationName(QStringLiteral("OrvEQOSD"));
  QApplication::setQuitOnLastWindowClosed(false);

  orv::osd::OsdImages images;
  if (render) {
    images.Load(orv::osd::EmbeddedPictures());
    return Render(images, argv[2], argv[3], argv[4], argv[5]);
  }
  if (argc > 1) {
    std::fputs("usage: OrvOsd [--render KIND ITEM FRAME FILE]\n", stderr);
    return 2;
  }

  const auto noWindow = [] {
    std::fputs("OrvOsd: cannot create the window \"OrvEQOSD\"\n", stderr);
    return 1;
  };
  auto windows = orv::MakeLinuxWindowSystem();
  if (!windows) return noWindow();
  orv::osd::OsdWindow face;
  orv::osd::CMainFrame frame(*windows, images, face);
  if (!orv::osd::StartOsd(frame, images, orv::osd::EmbeddedPictures())) return noWindow();
  if (const int empty = images.EmptyEntries(); empty > 0) {
    std::fprintf(stderr, "OrvOsd: %d animation frames could not be loaded\n", empty);
  }
  orv::TerminationSignals terminationSignals([] { QCoreApplication::exit(0); });
  return QApplication::exec();
}
