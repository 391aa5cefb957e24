#pragma once
// The QApplication of a test binary whose tests make widgets.
#include <QApplication>

namespace orv::test {

// The one QApplication of the test binary. It is never destroyed: Qt's own
// globals (fonts, styles) may already be gone when static objects are.
inline QApplication& App() {
  static int argc = 1;
  static char name[] = "orv_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

}  // namespace orv::test
