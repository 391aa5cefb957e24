/*
 * The tests check the HID double that stands in for a panel: devices are added, opened by path for
 * reading or writing, and then driven from the test. Writes are recorded per path, and reads block
 * until a report is injected, the event is set or the device is removed. Blocking reads run on a
 * second thread, and the test waits until that thread is really blocked before it acts.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "common/PanelProtocol.h"
#include "platform/hid/fake/FakeHidSystem.h"

namespace orv {
namespace {

constexpr const char* kPath = "/dev/hidraw-fake-panel";

// Builds a full-length panel report. Byte 0 stays 0, the place of the report ID on a device that
// does not number its reports, so the content starts at byte 1.
FakeHidSystem::Report PanelReport(std::uint8_t b1, std::uint8_t b2) {
  FakeHidSystem::Report report(kPanelReportLength, 0);
  report[1] = b1;
  report[2] = b2;
  return report;
}

TEST(FakeHidSystem, EnumeratesOpensAndRecordsWholeReports) {
  FakeHidSystem hid;
  // Added before the panel, which puts the panel at index 1 of the list.
  hid.AddDevice("/dev/other", {"HID\\VID_1234&PID_0001"}, HidCaps{9, 9, 0, 1, 6});
  hid.AddPanel();
  auto list = hid.EnumerateInterfaces();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[1].devicePath, kPath);
  EXPECT_EQ((*list)[1].hardwareIds.back(), "HID\\VID_04B4&PID_8000&MI_01");

  auto writer = hid.Open(kPath, HidAccess::Write);
  auto reader = hid.Open(kPath, HidAccess::Read);
  ASSERT_TRUE(writer && reader);
  EXPECT_EQ(writer->GetCaps()->outputReportLength, kPanelReportLength);
  EXPECT_EQ(writer->Write(PanelReport(CMD_SHOW_SCREEN, '3')), kPanelReportLength);
  // Not a whole output report, or not opened for writing: refused.
  EXPECT_FALSE(writer->Write(FakeHidSystem::Report(64, 0)));
  EXPECT_FALSE(reader->Write(PanelReport(CMD_FAN, 15)));
  // The two refused writes left no record.
  ASSERT_EQ(hid.Written(kPath).size(), 1u);
  EXPECT_EQ(hid.Written(kPath)[0], PanelReport(CMD_SHOW_SCREEN, '3'));
  EXPECT_EQ(hid.OpenHandles(kPath), 2);
  reader.reset();
  EXPECT_EQ(hid.OpenHandles(kPath), 1);
  // OpenHandles falls when a handle is closed, while OpenCount keeps counting every open so far.
  EXPECT_EQ(hid.OpenCount(kPath), 2);
}

TEST(FakeHidSystem, BlockedReadReturnsInjectedReportOrWakeUp) {
  FakeHidSystem hid;
  hid.AddPanel();
  auto reader = hid.Open(kPath, HidAccess::Read);
  auto event = hid.CreateReadEvent();
  std::vector<std::uint8_t> buffer(kPanelReportLength);

  auto read = std::async(std::launch::async, [&] { return reader->Read(buffer, *event); });
  // Without this wait the report could arrive before the read starts, and the test would not show
  // that a blocked read is woken.
  ASSERT_TRUE(hid.WaitForBlockedReaders(kPath, 1));
  hid.InjectInput(kPath, PanelReport(EVT_BUTTON, 0x54));
  HidReadResult result = read.get();
  EXPECT_EQ(result.status, HidReadStatus::Ok);
  EXPECT_EQ(result.length, kPanelReportLength);
  EXPECT_EQ(buffer[1], EVT_BUTTON);
  EXPECT_EQ(buffer[2], 0x54);

  read = std::async(std::launch::async, [&] { return reader->Read(buffer, *event); });
  ASSERT_TRUE(hid.WaitForBlockedReaders(kPath, 1));
  event->Set();
  EXPECT_EQ(read.get().status, HidReadStatus::Woken);
  // Manual reset: it stays set until reset.
  EXPECT_EQ(reader->Read(buffer, *event).status, HidReadStatus::Woken);
  // If the event stayed set, it could end the reads below before they return their reports.
  event->Reset();

  // Short reports arrive as they are; reports larger than the buffer fail.
  hid.InjectInput(kPath, {0, EVT_BUTTON});
  EXPECT_EQ(reader->Read(buffer, *event).length, 2u);
  // One byte more than the buffer holds gives an error, not a shortened report.
  hid.InjectInput(kPath, FakeHidSystem::Report(kPanelReportLength + 1, 0));
  EXPECT_EQ(reader->Read(buffer, *event).status, HidReadStatus::Error);
}

TEST(FakeHidSystem, RemovalEndsReadsAndWritesAndReAddingBringsItBack) {
  FakeHidSystem hid;
  hid.AddPanel();
  auto reader = hid.Open(kPath, HidAccess::Read);
  auto writer = hid.Open(kPath, HidAccess::Write);
  auto event = hid.CreateReadEvent();
  std::vector<std::uint8_t> buffer(kPanelReportLength);
  ASSERT_TRUE(writer->Write(PanelReport(CMD_FAN, 15)));

  auto read = std::async(std::launch::async, [&] { return reader->Read(buffer, *event); });
  ASSERT_TRUE(hid.WaitForBlockedReaders(kPath, 1));
  hid.RemoveDevice(kPath);
  // Removal ends the blocked read with Error, which sets it apart from the Woken of an event.
  EXPECT_EQ(read.get().status, HidReadStatus::Error);
  EXPECT_FALSE(writer->Write(PanelReport(CMD_FAN, 31)));
  EXPECT_FALSE(writer->GetCaps());
  EXPECT_TRUE(hid.EnumerateInterfaces()->empty());
  EXPECT_FALSE(hid.Open(kPath, HidAccess::Read));

  hid.AddPanel();
  EXPECT_FALSE(writer->Write(PanelReport(CMD_FAN, 31))) << "old handles stay dead";
  auto writer2 = hid.Open(kPath, HidAccess::Write);
  ASSERT_TRUE(writer2);
  ASSERT_TRUE(writer2->Write(PanelReport(CMD_FAN, 48)));
  // The record belongs to the path and survives removal: the values 15 and 48 are in it, and the
  // two failed writes of 31 are not.
  ASSERT_EQ(hid.Written(kPath).size(), 2u);
  EXPECT_EQ(hid.Written(kPath)[1][2], 48);
}

TEST(FakeHidSystem, FailureSwitches) {
  FakeHidSystem hid;
  hid.AddPanel();
  hid.SetEnumerationFails(true);
  EXPECT_FALSE(hid.EnumerateInterfaces());
  hid.SetOpenFails(kPath, HidAccess::Write, true);
  // The switch covers one kind of access, so opening for reading still works.
  EXPECT_TRUE(hid.Open(kPath, HidAccess::Read));
  EXPECT_FALSE(hid.Open(kPath, HidAccess::Write));
  hid.SetOpenFails(kPath, HidAccess::Write, false);
  auto writer = hid.Open(kPath, HidAccess::Write);
  // This takes effect on a handle that is already open.
  hid.SetWritesFail(kPath, true);
  EXPECT_FALSE(writer->Write(PanelReport(CMD_FAN, 15)));
  EXPECT_TRUE(hid.Written(kPath).empty());
}

}  // namespace
}  // namespace orv
