#pragma once
// What the hub and the audio companion share about the audio driver: codec
// detection, the driver control set-up, the audio device index and the Dolby
// Control Center start.
#include <cstdint>
#include <functional>

#include "hub/audio/AudioDriverInterfaces.h"
#include "platform/audio/AudioSystem.h"
#include "platform/com/ComRuntime.h"
#include "platform/process/Processes.h"
#include "platform/registry/Registry.h"

namespace orv {

// The driver control object and its two interfaces, each null when not held.
struct DriverControls {
  ComPtr<IAudioDriverControl> control;
  ComPtr<IAudioEffectSwitch> effectSwitch;
  ComPtr<IAudioEqPreset> eqPreset;

  // Releases each held pointer once and forgets it.
  void Release();
};

// True when the first hardware ID of a sound device names an HD-audio codec
// of vendor 10EC and the device runs on the vendor's own driver service.
bool DetectVendorCodec(AudioSystem* audio);

// How far the driver control set-up came.
enum class DriverSetUp {
  kNoObject,     // the object could not be created
  kUnavailable,  // created, but its availability query reported 0
  kPartial,      // available, but an interface query failed
  kReady,        // the object and both interfaces are held
};

// Creates the driver control object (in-process only), asks its
// availability and, when it is available, runs `beforeQueries` (the hub
// registers its window there) and queries the effect switch and then the EQ
// presets, stopping at the first that fails. What succeeded is held in
// `controls` whatever the result.
DriverSetUp SetUpDriverControls(
    ComRuntime* com, DriverControls& controls,
    const std::function<void(IAudioDriverControl&)>& beforeQueries = {});

// The position of the default render endpoint among all active endpoints,
// render then capture; 0 when it cannot be worked out.
std::int32_t DefaultEndpointIndex(AudioEndpointEnumerator* enumerator);

// Reads "InstallPath" of the Dolby Control Center, expands its environment
// references and, when something exists there, starts it hidden.
void StartDolbyControlCenter(Registry& registry, Processes& processes);

// The effect of an EQ button: switched on if it was off, then the preset.
// 1 done, 0 when a call failed or the effect switch is missing.
int ApplyEqPreset(DriverControls& controls, std::int32_t device, std::int32_t preset);
// The "normal" button: the effect switched off if it was on. 1 done (also
// without an effect switch), 0 when switching off failed.
int SwitchEffectOff(DriverControls& controls, std::int32_t device);

// The preset of an EQ button (0x7B..0x7E); -1 for any other button.
std::int32_t PresetOfButton(DWORD buttonId);

}  // namespace orv
