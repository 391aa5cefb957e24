// A library for the RegSvr32 tests: registration works and counts its calls
// in a file named by ORV_TEST_REGISTRATION_LOG; unregistration fails with
// E_ACCESSDENIED.
#include <cstdio>
#include <cstdlib>

#include "common/Win32Types.h"

extern "C" __attribute__((visibility("default"))) orv::HRESULT DllRegisterServer() {
  if (const char* log = std::getenv("ORV_TEST_REGISTRATION_LOG")) {
    if (FILE* file = std::fopen(log, "a")) {
      std::fputs("registered\n", file);
      std::fclose(file);
    }
  }
  return orv::S_OK;
}

extern "C" __attribute__((visibility("default"))) orv::HRESULT DllUnregisterServer() {
  return static_cast<orv::HRESULT>(0x80070005);
}
