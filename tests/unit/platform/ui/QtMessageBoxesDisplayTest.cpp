// Message boxes on a real X display (Xvfb): the box is a QMessageBox, and
// the button pressed comes back as IDOK, IDCANCEL, IDYES or IDNO, also for a
// box shown from a worker thread.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <thread>

#include "platform/ui/linux/QtMessageBoxes.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RequireServer.h"

namespace orv {
namespace {

// Presses the button of the next modal box once it is shown.
void PressWhenShown(QMessageBox::StandardButton button) {
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, [timer, button] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    if (QAbstractButton* pressed = box->button(button)) {
      pressed->click();
    } else {
      box->reject();
    }
  });
  timer->start(10);
}

TEST(QtMessageBoxesOnADisplay, AnswersWithThePressedButton) {
  ORV_SKIP_UNLESS_INSTALLED(std::string("/usr/bin/Xvfb"));
  test::ChildProcess xvfb({"Xvfb", "-displayfd", "{fd}", "-nolisten", "tcp"});
  ASSERT_TRUE(xvfb.Running()) << "Xvfb is installed but did not start";
  qputenv("DISPLAY", (":" + xvfb.ReadyLine()).c_str());
  qputenv("QT_QPA_PLATFORM", "xcb");
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  QtMessageBoxes boxes;

  struct Case {
    BoxButtons buttons;
    QMessageBox::StandardButton press;
    int answer;
  } cases[] = {
      {BoxButtons::Ok, QMessageBox::Ok, IDOK},
      {BoxButtons::OkCancel, QMessageBox::Cancel, IDCANCEL},
      {BoxButtons::YesNo, QMessageBox::Yes, IDYES},
      {BoxButtons::YesNo, QMessageBox::No, IDNO},
      {BoxButtons::YesNo, QMessageBox::Ok, IDNO},  // closed without a button
  };
  for (const auto& c : cases) {
    PressWhenShown(c.press);
    EXPECT_EQ(boxes.Show(kNoWindow, "text", "caption", BoxIcon::Question, c.buttons), c.answer);
  }

  // From a worker thread the box still opens on the GUI thread.
  int fromWorker = 0;
  std::thread worker([&] {
    fromWorker = boxes.Show(kNoWindow, "worker", "caption", BoxIcon::Warning, BoxButtons::OkCancel);
    QMetaObject::invokeMethod(
        &app, [] { QApplication::quit(); }, Qt::QueuedConnection);
  });
  PressWhenShown(QMessageBox::Ok);
  app.exec();
  worker.join();
  EXPECT_EQ(fromWorker, IDOK);
}

}  // namespace
}  // namespace orv
