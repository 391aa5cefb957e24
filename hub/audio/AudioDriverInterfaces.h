#pragma once
// The audio driver's control server: its class and three interfaces. Callers
// rely on four operations and one notification; the other slots of each
// interface are reserved and answer E_NOTIMPL. Method numbers count the three
// IUnknown methods as 0, 1 and 2.
#include <cstdint>

#include "common/Win32Types.h"
#include "platform/com/Unknown.h"

namespace orv {

inline const Guid CLSID_AudioDriverControl = GuidOf("{C6606CA5-2108-4CAF-8E52-1953F2DBF716}");

// Driver event codes posted with the registered notification message.
inline constexpr WPARAM kDriverEventCannotServe = 11;

// Equaliser presets of the EQ buttons.
inline constexpr std::int32_t kPresetJazz = 12;
inline constexpr std::int32_t kPresetPop = 0;
inline constexpr std::int32_t kPresetDance = 8;
inline constexpr std::int32_t kPresetClassical = 11;

#define ORV_RESERVED_SLOT(n) \
  virtual HRESULT Reserved##n() { return E_NOTIMPL; }
#define ORV_RESERVED_10_SLOTS(tens)                                                    \
  ORV_RESERVED_SLOT(tens##0)                                                           \
  ORV_RESERVED_SLOT(tens##1)                                                           \
  ORV_RESERVED_SLOT(tens##2) ORV_RESERVED_SLOT(tens##3) ORV_RESERVED_SLOT(tens##4)     \
      ORV_RESERVED_SLOT(tens##5) ORV_RESERVED_SLOT(tens##6) ORV_RESERVED_SLOT(tens##7) \
          ORV_RESERVED_SLOT(tens##8) ORV_RESERVED_SLOT(tens##9)

// The main interface, created with the object.
class IAudioDriverControl : public IUnknown {
 public:
  static inline const Guid kIid = GuidOf("{CF743829-4C33-457D-82CB-A00DE3308CD5}");
  ORV_RESERVED_SLOT(3)
  ORV_RESERVED_SLOT(4)
  ORV_RESERVED_SLOT(5)
  ORV_RESERVED_SLOT(6)
  ORV_RESERVED_SLOT(7)
  // Method 8: non-zero in `available` when the controls can be used.
  virtual HRESULT GetAvailability(std::int32_t* available) = 0;
  ORV_RESERVED_SLOT(9)
  ORV_RESERVED_10_SLOTS(1)
  ORV_RESERVED_10_SLOTS(2)
  ORV_RESERVED_10_SLOTS(3)
  ORV_RESERVED_10_SLOTS(4)
  ORV_RESERVED_10_SLOTS(5)
  ORV_RESERVED_10_SLOTS(6)
  ORV_RESERVED_10_SLOTS(7)
  ORV_RESERVED_10_SLOTS(8)
  ORV_RESERVED_10_SLOTS(9)
  ORV_RESERVED_10_SLOTS(10)
  ORV_RESERVED_10_SLOTS(11)
  ORV_RESERVED_10_SLOTS(12)
  ORV_RESERVED_10_SLOTS(13)
  ORV_RESERVED_10_SLOTS(14)
  ORV_RESERVED_10_SLOTS(15)
  ORV_RESERVED_SLOT(160)
  ORV_RESERVED_SLOT(161)
  ORV_RESERVED_SLOT(162)
  ORV_RESERVED_SLOT(163)
  ORV_RESERVED_SLOT(164)
  ORV_RESERVED_SLOT(165)
  ORV_RESERVED_SLOT(166)
  ORV_RESERVED_SLOT(167)
  ORV_RESERVED_SLOT(168)
  // Method 169: post `message` to `window` with a driver event code in
  // wParam from now on.
  virtual HRESULT RegisterNotification(HWND window, UINT message) = 0;
};

// The effect switch, queried from the object.
class IAudioEffectSwitch : public IUnknown {
 public:
  static inline const Guid kIid = GuidOf("{3F8F4AEB-9090-4F5B-98F2-000A08FC4A04}");
  ORV_RESERVED_SLOT(3)
  ORV_RESERVED_SLOT(4)
  ORV_RESERVED_SLOT(5)
  ORV_RESERVED_SLOT(6)
  ORV_RESERVED_SLOT(7)
  ORV_RESERVED_SLOT(8)
  // Method 9: 0 off, 1 on.
  virtual HRESULT GetEffectState(std::int32_t device, std::int32_t* state) = 0;
  // Method 10: 0 on success.
  virtual HRESULT SetEffectState(std::int32_t device, std::int32_t state) = 0;
};

// The equaliser presets, queried from the object.
class IAudioEqPreset : public IUnknown {
 public:
  static inline const Guid kIid = GuidOf("{3F8F4AEB-9090-4F5B-98F2-000A08FC4A06}");
  ORV_RESERVED_SLOT(3)
  ORV_RESERVED_SLOT(4)
  ORV_RESERVED_SLOT(5)
  ORV_RESERVED_SLOT(6)
  ORV_RESERVED_SLOT(7)
  ORV_RESERVED_SLOT(8)
  ORV_RESERVED_SLOT(9)
  // Method 10: 0 on success.
  virtual HRESULT SelectPreset(std::int32_t device, std::int32_t preset) = 0;
};

#undef ORV_RESERVED_10_SLOTS
#undef ORV_RESERVED_SLOT

}  // namespace orv
