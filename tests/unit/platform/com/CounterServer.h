#pragma once
// The interface and class of the in-process server library that the COM
// runtime tests load.
#include "platform/com/Unknown.h"

namespace orv::testcom {

class ICounter : public IUnknown {
 public:
  static inline const Guid kIid = GuidOf("{5E0C3B1A-7D2F-4C61-9A4E-2B8F0D6C1E37}");
  // The library's shared count, one more on every call.
  virtual HRESULT Next(DWORD* value) = 0;
};

inline const Guid kCounterClsid = GuidOf("{A1B2C3D4-0E1F-4A5B-8C7D-6E5F4A3B2C1D}");

}  // namespace orv::testcom
