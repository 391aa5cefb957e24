#pragma once
// The BIOS-call service on fakes: a real COrvWmi over the in-memory WMI,
// answered by the BIOS simulator's logic and registered with the fake COM
// runtime under the service's class, as the hub finds it on a notebook.
#include "platform/com/ClassFactory.h"
#include "platform/com/fake/FakeComRuntime.h"
#include "platform/wmi/fake/FakeWmi.h"
#include "sim/bios/BiosSimulator.h"
#include "wmisvc/COrvWmi.h"

namespace orv {

struct SimulatedBios {
  // `dw` and `dwsi`: whether the four- and the six-register class exist.
  explicit SimulatedBios(bool dw = true, bool dwsi = false) : sim(dw, dwsi) {
    for (auto& definition : sim.Classes()) wmi.Services().AddClass(definition);
    wmi.Services().SetMethodHandler(
        [this](const WmiObjectPath& path, std::string_view method, const WmiObject& in,
               WmiObject& out) { return sim.ExecMethod(path, method, in, out); });
    auto factory = ClassFactory::Create([this](const Guid& iid, void** object) {
      return COrvWmi::CreateInstance(&wmi, iid, object);
    });
    DWORD cookie = 0;
    com.RegisterClassObject(orvwmi::kClsid, factory, REGCLS_MULTIPLEUSE, cookie);
  }
  SimulatedBios(const SimulatedBios&) = delete;
  SimulatedBios& operator=(const SimulatedBios&) = delete;

  BiosSimulator sim;
  FakeWmiLocator wmi;
  FakeComRuntime com;
};

}  // namespace orv
