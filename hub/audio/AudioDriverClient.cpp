/*
 * Detects the vendor's audio codec, obtains its driver's control objects and uses them to switch
 * the sound effect and equalizer preset; it also starts the Dolby Control Center.
 * SetUpDriverControls fills the DriverControls that ApplyEqPreset and SwitchEffectOff work on.
 * Those two test the pointers they use, so they also accept a set that is only partly filled.
 * DefaultEndpointIndex and PresetOfButton turn system state and button IDs into plain numbers.
 */
#include "hub/audio/AudioDriverClient.h"

#include <strings.h>

#include "common/ButtonIds.h"
#include "common/RegistryNames.h"
#include "platform/debug/Debug.h"

namespace orv {
namespace {

// The hardware-ID and service texts that mark the vendor's codec on its own
// driver.
constexpr std::string_view kHdAudioBus = "HDAUDIO";
constexpr std::string_view kVendorCodec = "VEN_10EC";
constexpr std::string_view kVendorService = "IntcAzAudAddService";
// Both reads take at most 520 bytes (260 UTF-16 characters on the system the
// rule comes from); a longer text is cut there.
constexpr std::size_t kPropertyChars = 259;
constexpr std::size_t kMaxPathChars = 259;

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

// Once released, the set can still be passed on: ApplyEqPreset then returns 0 and SwitchEffectOff
// returns 1, both without calling the driver.
void DriverControls::Release() {
  control.Reset();
  effectSwitch.Reset();
  eqPreset.Reset();
}

bool DetectVendorCodec(AudioSystem* audio) {
  if (!audio) return false;
  const auto devices = audio->PresentMediaDevices();
  if (!devices) return false;
  bool detected = false;
  for (const auto& device : *devices) {
    // The check also protects front() below, which is undefined on an empty list.
    if (device.hardwareIds.empty()) continue;
    const std::string_view first =
        std::string_view(device.hardwareIds.front()).substr(0, kPropertyChars);
    // Just the first hardware ID counts, and the match is case-sensitive.
    // "HDAUDIO\FUNC_01&VEN_10EC" passes; the service name must then match as well.
    if (!Contains(first, kHdAudioBus) || !Contains(first, kVendorCodec)) continue;
    if (Contains(std::string_view(device.service).substr(0, kPropertyChars), kVendorService)) {
      detected = true;
    }
  }
  return detected;
}

DriverSetUp SetUpDriverControls(ComRuntime* com, DriverControls& controls,
                                const std::function<void(IAudioDriverControl&)>& beforeQueries) {
  if (!com) return DriverSetUp::kNoObject;
  // A success code without an object is treated like a failure.
  if (CreateInstanceAs(*com, CLSID_AudioDriverControl, CLSCTX_INPROC_SERVER, controls.control) <
          0 ||
      !controls.control) {
    controls.control.Reset();
    return DriverSetUp::kNoObject;
  }
  std::int32_t available = 0;
  controls.control->GetAvailability(&available);
  // The variable starts at 0, so a call that fails without setting it also reads as unavailable.
  // The control object stays held until Release.
  if (available == 0) return DriverSetUp::kUnavailable;
  // The callback runs only for an available driver, and before either further interface is
  // requested.
  if (beforeQueries) beforeQueries(*controls.control.Get());
  if (QueryInterfaceAs(controls.control.Get(), controls.effectSwitch) < 0) {
    controls.effectSwitch.Reset();
    return DriverSetUp::kPartial;
  }
  // Failing here keeps effectSwitch, so kPartial can still mean that the effect can be switched,
  // though no preset can be selected.
  if (QueryInterfaceAs(controls.control.Get(), controls.eqPreset) < 0) {
    controls.eqPreset.Reset();
    return DriverSetUp::kPartial;
  }
  return DriverSetUp::kReady;
}

// 0 is both the first endpoint and the answer for every failure, so callers cannot tell the two
// apart.
std::int32_t DefaultEndpointIndex(AudioEndpointEnumerator* enumerator) {
  if (!enumerator) return 0;
  std::string defaultId;
  if (enumerator->GetDefaultRenderEndpoint(defaultId) < 0) return 0;
  std::vector<AudioEndpoint> endpoints;
  if (enumerator->EnumActiveEndpoints(endpoints) < 0) return 0;
  for (std::size_t i = 0; i < endpoints.size(); ++i) {
    const auto& id = endpoints[i].id;
    // Comparing sizes first stops an ID that is merely the beginning of a longer one from
    // matching.
    if (id.size() == defaultId.size() && strncasecmp(id.data(), defaultId.data(), id.size()) == 0) {
      return static_cast<std::int32_t>(i);
    }
  }
  return 0;
}

void StartDolbyControlCenter(Registry& registry, Processes& processes) {
  const std::string stored = ReadString(registry, Hive::LocalMachine, reg::kDolbyKey,
                                        reg::kDolbyInstallPath, kMaxPathChars)
                                 .value_or("");
  const std::string path = processes.ExpandEnvironmentStrings(stored);
  // An expansion that does not fit the path buffer gives nothing to start.
  if (path.empty() || CommandLineCharacters(path) > kMaxPathChars || !processes.PathExists(path)) {
    return;
  }
  // The quotes keep a path with spaces together as one program name. They add two characters, so a
  // 259-character path gives 261, and the length is checked again.
  const std::string commandLine = "\"" + path + "\"";
  if (CommandLineCharacters(commandLine) > kMaxCommandLineChars) {
    DebugLine("orv.audio", "the Dolby Control Center's path is too long to start");
    return;
  }
  processes.Start(commandLine, StartOptions{.hidden = true, .wait = false});
}

int ApplyEqPreset(DriverControls& controls, std::int32_t device, std::int32_t preset) {
  if (!controls.effectSwitch) return 0;
  std::int32_t state = 0;
  controls.effectSwitch->GetEffectState(device, &state);
  // The effect is switched on before the preset is selected, and a failure ends the call there.
  // Without eqPreset the result is still 1 once the effect is on.
  if (state == 0 && controls.effectSwitch->SetEffectState(device, 1) != 0) return 0;
  if (controls.eqPreset && controls.eqPreset->SelectPreset(device, preset) != 0) return 0;
  return 1;
}

int SwitchEffectOff(DriverControls& controls, std::int32_t device) {
  if (!controls.effectSwitch) return 1;
  std::int32_t state = 0;
  controls.effectSwitch->GetEffectState(device, &state);
  // Only state 1 needs a call. Any other state, like a missing switch, counts as already off and
  // gives 1.
  if (state == 1) return controls.effectSwitch->SetEffectState(device, 0) == 0 ? 1 : 0;
  return 1;
}

std::int32_t PresetOfButton(DWORD buttonId) {
  switch (buttonId) {
    case button::kJazz:
      return kPresetJazz;
    case button::kPop:
      return kPresetPop;
    case button::kDance:
      return kPresetDance;
    case button::kClassical:
      return kPresetClassical;
    default:
      // Marks a button without a preset. ApplyEqPreset hands its preset to the driver unchecked,
      // so callers must catch -1 first.
      return -1;
  }
}

}  // namespace orv
