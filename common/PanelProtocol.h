#pragma once
// The front panel's USB identity and its report protocol: command codes of the
// output reports, event codes of the input reports and the fixed payload
// values. Shared by the hub and the panel simulator.
#include <array>
#include <cstddef>
#include <cstdint>

namespace orv {

// USB identity of the panel's HID interface.
inline constexpr std::uint16_t kPanelVendorId = 0x04B4;
inline constexpr std::uint16_t kPanelProductId = 0x8000;
inline constexpr int kPanelInterfaceNumber = 1;
// The hardware ID the hub looks for (compared without regard to case).
inline constexpr const char* kPanelHardwareId = "HID\\Vid_04b4&Pid_8000&MI_01";

// Reports in both directions: report ID 0 plus 64 payload bytes.
inline constexpr std::size_t kPanelReportLength = 65;
inline constexpr std::size_t kPanelPayloadLength = 64;
inline constexpr std::uint8_t kPanelReportId = 0;

// The panel's HID report descriptor: vendor page, one 64-byte input and one
// 64-byte output report, no report IDs.
inline constexpr auto kPanelReportDescriptor = std::to_array<std::uint8_t>({
    0x06, 0x00, 0xFF,  // Usage Page (vendor 0xFF00)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x09, 0x02,        //   Usage (2)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x40,        //   Report Count (64)
    0x81, 0x02,        //   Input (Data, Variable, Absolute)
    0x09, 0x03,        //   Usage (3)
    0x91, 0x02,        //   Output (Data, Variable, Absolute)
    0xC0,              // End Collection
});

// Output report byte 1: command codes.
inline constexpr std::uint8_t CMD_BOOTLOADER = 0x90;
inline constexpr std::uint8_t CMD_SET_TIME = 0x91;
inline constexpr std::uint8_t CMD_TEMPERATURE = 0x92;
inline constexpr std::uint8_t CMD_MAIL_INDICATOR = 0x93;
inline constexpr std::uint8_t CMD_BATTERY = 0x94;
inline constexpr std::uint8_t CMD_CPU = 0x95;
inline constexpr std::uint8_t CMD_FAN = 0x96;
inline constexpr std::uint8_t CMD_AUDIO_LEVELS = 0x98;
inline constexpr std::uint8_t CMD_SHOW_SCREEN = 0x99;
inline constexpr std::uint8_t CMD_PAGE_BEGIN = 0x9A;
inline constexpr std::uint8_t CMD_ANIMATION_BEGIN = 0x9B;
inline constexpr std::uint8_t CMD_DISPLAY_POWER = 0x9E;
inline constexpr std::uint8_t CMD_FIRMWARE_QUERY = 0x9F;

// Fixed payload values.
inline constexpr std::uint8_t kMailIndicatorOn = 0xFF;
inline constexpr std::uint8_t kMailIndicatorOff = 0x00;
inline constexpr std::uint8_t kBatteryLowMarker = 0x55;
inline constexpr std::uint8_t kCpuModeCode[3] = {0xA3, 0xA2, 0xA1};  // by CPU mode 0, 1, 2
inline constexpr std::uint8_t kAnimationBeginMarker = 0xF2;
inline constexpr std::uint8_t kDisplayOff = 0xAE;
inline constexpr std::uint8_t kDisplayOn = 0xAF;
inline constexpr std::uint8_t kFirmwareQueryMarker = 0x66;  // 'f'
inline constexpr std::size_t kAudioBandCount = 10;

// The confirmation word that must follow CMD_BOOTLOADER in bytes 2..11 before
// the panel firmware leaves normal operation for its loader.
inline constexpr std::size_t kBootloaderWordLength = 10;
inline constexpr std::array<std::uint8_t, kBootloaderWordLength> kBootloaderWord = {
    'O', 'R', 'V', 'B', 'O', 'O', 'T', 'L', 'D', 'R'};

// Screen codes of CMD_SHOW_SCREEN.
inline constexpr std::uint8_t kScreenHubEnded = '0';
inline constexpr std::uint8_t kScreenClock = '1';
inline constexpr std::uint8_t kScreenFanTemperature = '2';
inline constexpr std::uint8_t kScreenCpu = '3';
inline constexpr std::uint8_t kScreenAudioLevels = '4';

// Input report byte 1: event codes.
inline constexpr std::uint8_t EVT_BUTTON = 'a';
inline constexpr std::uint8_t EVT_FIRMWARE = 'b';

// Page uploads: each page follows CMD_PAGE_BEGIN as 16 reports of 64 bytes.
inline constexpr int kPageDataReports = 16;
inline constexpr std::size_t kPageDataPerReport = 64;

}  // namespace orv
