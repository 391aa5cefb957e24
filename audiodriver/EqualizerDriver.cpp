/*
 * Runs the effect as an equaliser sink placed in front of a real output in the PulseAudio server.
 * Each public call takes mutex_, obtains a connection, drops equalisers that have vanished,
 * resolves the device number, and only then changes anything; the changing calls end by saving
 * states_ and renewing the watch list. Removal reports arrive from the connection instead and
 * touch only watched_, under watchMutex_, and lost_. A preset change is tried on the running
 * equaliser first and otherwise done by loading a replacement.
 */
#include "audiodriver/EqualizerDriver.h"

#include <pulse/def.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/audio/AudioSystem.h"
#include "platform/com/Unknown.h"
#include "platform/debug/Debug.h"

namespace orv {
namespace {

constexpr std::string_view kCategory = "orv.audiodriver";
// The octave equaliser at all-zero gains plays up to 4.5 dB above its input
// from 500 Hz up (its band filters overlap; measured in octave bands of pink
// noise); this much more pre-gain keeps every preset at or below the
// unprocessed signal.
constexpr double kEqualizerOvershootDb = 4.5;

void Diagnostic(const std::string& text) { DebugLine(kCategory, text); }

// Sink names go into a module's argument line: only plain names are used,
// so no name can add arguments of its own.
bool PlainName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-' || c == ':';
  });
}

// Goes by the name prefix alone, so it also recognises equalisers left by an earlier process.
bool IsEqualizer(std::string_view sink) { return sink.starts_with(kEqSinkPrefix); }

// Two decimals per gain, joined by commas: -4.5 and -9.136 become "-4.50,-9.14". Gains stay within
// about -36.5 to -4.5 dB, so the buffer is ample.
std::string ControlList(const EqBandGains& gains) {
  std::string list;
  for (double gain : gains) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", gain);
    if (!list.empty()) list += ',';
    list += text;
  }
  return list;
}

bool HasSink(const std::vector<PulseControl::Sink>& sinks, const std::string& name) {
  return std::any_of(sinks.begin(), sinks.end(), [&](const auto& s) { return s.name == name; });
}

}  // namespace

EqualizerDriver::EqualizerDriver(Options options, LossHandler onLoss)
    : options_(std::move(options)), onLoss_(std::move(onLoss)) {
  // The states are taken as stored; whether their equalisers still exist is checked once a
  // connection is made.
  states_ = LoadDriverStates(options_.stateFile);
}

// Unloads no equaliser: the sinks keep playing, and the state file lets the next driver take them
// over.
EqualizerDriver::~EqualizerDriver() {
  // The connection's thread ends before the state it reports to goes.
  std::lock_guard lock(mutex_);
  pulse_.reset();
}

// Needs mutex_ held. The other private methods use pulse_ unchecked, so each public entry must
// come through here before calling them.
PulseControl* EqualizerDriver::Connection() {
  if (pulse_ && pulse_->Ready()) return pulse_.get();
  // The old connection is ended before a new one is opened, so two of them never report at the
  // same time.
  pulse_.reset();
  pulse_ = PulseControl::Connect("OrvKeyCenter audio driver",
                                 [this](std::uint32_t index) { OnSinkRemoved(index); });
  if (!pulse_) {
    Diagnostic("the sound server does not answer");
    return nullptr;
  }
  lost_ = false;
  // The control connection and the module index belonged to the previous connection. After a
  // server restart that index could denote another module, so it is dropped without an unload.
  controls_.reset();
  protocolModule_.reset();
  controlsRefused_ = false;
  // Vanished equalisers are forgotten first, so the watch list is built from states that match the
  // server.
  ForgetVanishedEqualizers();
  WatchEqualizers();
  return pulse_.get();
}

// Must not take mutex_: the destructor and Connection hold it while they end the connection that
// makes this call, and waiting for it here could deadlock.
void EqualizerDriver::OnSinkRemoved(std::uint32_t index) {
  {
    std::lock_guard lock(watchMutex_);
    // PA_INVALID_INDEX stands for the loss of the whole connection. Any other index matters only
    // if it is watched, so the removal of a foreign sink, or of one this driver unloads itself,
    // goes unreported.
    if (index != PA_INVALID_INDEX && watched_.erase(index) == 0) return;
    if (index == PA_INVALID_INDEX) watched_.clear();
  }
  // Only the first loss is reported; lost_ is cleared again when a connection is made or the watch
  // list is rebuilt.
  if (lost_.exchange(true)) return;
  Diagnostic(index == PA_INVALID_INDEX ? "the sound server went away"
                                       : "the equaliser sink was removed from outside");
  if (onLoss_) onLoss_();
}

bool EqualizerDriver::Available() {
  std::lock_guard lock(mutex_);
  return Connection() != nullptr;
}

// Numbers the outputs by ascending sink index and leaves equalisers out, so switching an effect on
// does not renumber the devices. With sinks 0 (A), 3 (an equaliser) and 5 (B) plus two real
// inputs, device 0 is A, 1 is B, 2 and 3 are inputs, and 4 does not exist.
HRESULT EqualizerDriver::OutputOf(std::int32_t device, std::string& sink) {
  auto sinks = pulse_->Sinks();
  auto sources = pulse_->Sources();
  if (!sinks || !sources) {
    Diagnostic("the sound server did not list its devices");
    return AUDCLNT_E_SERVICE_NOT_RUNNING;
  }
  std::vector<std::string> outputs;
  std::sort(sinks->begin(), sinks->end(), [](auto& a, auto& b) { return a.index < b.index; });
  for (const auto& s : *sinks) {
    if (!IsEqualizer(s.name)) outputs.push_back(s.name);
  }
  // Inputs are counted only to word the diagnostic. Monitor sources are left out, since each
  // merely mirrors a sink.
  const auto inputs =
      std::count_if(sources->begin(), sources->end(), [](const auto& s) { return !s.monitor; });
  if (device >= 0 && static_cast<std::size_t>(device) < outputs.size()) {
    sink = outputs[static_cast<std::size_t>(device)];
    return S_OK;
  }
  if (device >= 0 && static_cast<std::size_t>(device) < outputs.size() + inputs) {
    Diagnostic("device " + std::to_string(device) + " is an input, not an output");
  } else {
    Diagnostic("there is no device " + std::to_string(device));
  }
  return E_INVALIDARG;
}

void EqualizerDriver::ForgetVanishedEqualizers() {
  const auto sinks = pulse_->Sinks();
  // A failed listing proves nothing about the sinks, so the states stay as they are.
  if (!sinks) return;
  bool changed = false;
  for (auto& [device, state] : states_) {
    if (state.effect == 1 && !HasSink(*sinks, state.eqSink)) {
      Diagnostic("the equaliser of device " + std::to_string(device) + " is gone: effect off");
      state = DeviceState{0, state.preset, {}, {}, {}};
      changed = true;
    }
  }
  if (!changed) return;
  Save();
  ReleaseControls();
}

// Translates the stored sink names into indexes, because a removal report carries only the index.
// It has to run again after each change that loads or unloads an equaliser.
void EqualizerDriver::WatchEqualizers() {
  const auto sinks = pulse_->Sinks();
  if (!sinks) return;
  std::set<std::uint32_t> watched;
  for (const auto& [device, state] : states_) {
    for (const auto& sink : *sinks) {
      if (state.effect == 1 && sink.name == state.eqSink) watched.insert(sink.index);
    }
  }
  std::lock_guard lock(watchMutex_);
  watched_ = std::move(watched);
  lost_ = false;
}

HRESULT EqualizerDriver::GetEffect(std::int32_t device, std::int32_t& state) {
  std::lock_guard lock(mutex_);
  state = 0;
  if (!Connection()) return AUDCLNT_E_SERVICE_NOT_RUNNING;
  ForgetVanishedEqualizers();
  std::string sink;
  // The name is not needed here; the call rejects device numbers that are not outputs.
  if (HRESULT hr = OutputOf(device, sink); hr < 0) return hr;
  // Uses find rather than [], so a mere query adds no entry to the states.
  const auto it = states_.find(device);
  state = it == states_.end() ? 0 : it->second.effect;
  return S_OK;
}

HRESULT EqualizerDriver::SetEffect(std::int32_t device, std::int32_t on) {
  std::lock_guard lock(mutex_);
  if (on != 0 && on != 1) {
    Diagnostic("effect state " + std::to_string(on) + " is neither 0 nor 1");
    return E_INVALIDARG;
  }
  if (!Connection()) return AUDCLNT_E_SERVICE_NOT_RUNNING;
  ForgetVanishedEqualizers();
  std::string master;
  if (HRESULT hr = OutputOf(device, master); hr < 0) return hr;
  DeviceState& state = states_[device];
  HRESULT hr = S_OK;
  // Asking for the state already in force changes nothing and succeeds, so a repeated "on" does
  // not stack a second equaliser.
  if (on == 1 && state.effect == 0) hr = SwitchOn(state, master);
  if (on == 0 && state.effect == 1) hr = SwitchOff(state);
  Save();
  WatchEqualizers();
  return hr;
}

HRESULT EqualizerDriver::SelectPreset(std::int32_t device, std::int32_t preset) {
  std::lock_guard lock(mutex_);
  if (!Connection()) return AUDCLNT_E_SERVICE_NOT_RUNNING;
  ForgetVanishedEqualizers();
  std::string master;
  if (HRESULT hr = OutputOf(device, master); hr < 0) return hr;
  DeviceState& state = states_[device];
  // Recorded even while the effect is off: the next SwitchOn loads its equaliser with this preset.
  state.preset = preset;
  HRESULT hr = S_OK;
  if (state.effect == 1 && !ChangeInPlace(state.eqSink, preset)) {
    // The new curve comes in as a new equaliser that takes over the streams
    // and the default before the old one goes, so playback never stops.
    const std::string old = state.eqSink;
    if (auto fresh = LoadEqualizer(state.master, preset)) {
      const auto defaultSink = pulse_->DefaultSink();
      // The default follows only if it was the old equaliser, so an output the user has chosen
      // meanwhile is left alone.
      if (defaultSink && *defaultSink == old) pulse_->SetDefaultSink(*fresh);
      MoveStreams(old, *fresh);
      state.eqSink = *fresh;
      UnloadEqualizer(old);
    } else {
      // The old equaliser has not been touched at this point and goes on playing.
      hr = E_FAIL;
    }
  }
  Save();
  WatchEqualizers();
  return hr;
}

HRESULT EqualizerDriver::SwitchOn(DeviceState& state, const std::string& master) {
  if (!PlainName(master)) {
    Diagnostic("output '" + master + "' has a name the equaliser cannot take");
    return E_INVALIDARG;
  }
  // Read before the equaliser is loaded, as it becomes the output to return to. If the default is
  // some other sink than master, it stays the default and is still remembered.
  const auto defaultSink = pulse_->DefaultSink();
  if (!defaultSink) return AUDCLNT_E_SERVICE_NOT_RUNNING;
  const auto eq = LoadEqualizer(master, state.preset);
  if (!eq) return E_FAIL;
  // A failure here is only logged, because the streams moved below pass through the equaliser
  // anyway.
  if (*defaultSink == master && !pulse_->SetDefaultSink(*eq)) {
    Diagnostic("cannot make the equaliser the default output");
  }
  MoveStreams(master, *eq);
  // The state changes only once the equaliser is up, so each earlier return leaves the device off.
  state.effect = 1;
  state.master = master;
  state.eqSink = *eq;
  state.previous = *defaultSink;
  return S_OK;
}

HRESULT EqualizerDriver::SwitchOff(DeviceState& state) {
  const auto sinks = pulse_->Sinks();
  const auto defaultSink = pulse_->DefaultSink();
  // Both answers are needed before anything is altered; without them the effect simply stays on.
  if (!sinks || !defaultSink) return AUDCLNT_E_SERVICE_NOT_RUNNING;
  if (*defaultSink == state.eqSink) {
    // The remembered output may have been unplugged, be an equaliser, or be empty in the stored
    // state. In those cases the default goes to the master.
    const bool previousAlive = PlainName(state.previous) && !IsEqualizer(state.previous) &&
                               HasSink(*sinks, state.previous);
    pulse_->SetDefaultSink(previousAlive ? state.previous : state.master);
  }
  // Streams move while both sinks still exist; after the unload the source sink could no longer be
  // found by name.
  MoveStreams(state.eqSink, state.master);
  UnloadEqualizer(state.eqSink);
  state = DeviceState{0, state.preset, {}, {}, {}};
  // Comes after the state is reset, because it keeps the controls as long as any device is marked
  // on.
  ReleaseControls();
  return S_OK;
}

EqBandGains EqualizerDriver::Gains(std::int32_t preset) const {
  // Reads the preset file on each call, so an edit takes effect with the next preset or switch-on.
  // With the header's sample as preset 12, the 1000 Hz band is -0.64 on the curve, -4.64 after
  // BandGains and -9.14 here.
  EqBandGains gains = EqPresets::BandGains(EqPresets::Load(options_.presetFile).Curve(preset));
  for (double& gain : gains) gain -= kEqualizerOvershootDb;
  return gains;
}

// False is not an error to the caller: it means that the preset has to come in through a new
// equaliser.
bool EqualizerDriver::ChangeInPlace(const std::string& eqSink, std::int32_t preset) {
  if (!options_.changeInPlace) return false;
  const auto sinks = pulse_->Sinks();
  if (!sinks) return false;
  const auto sink =
      std::find_if(sinks->begin(), sinks->end(), [&](const auto& s) { return s.name == eqSink; });
  // Controls are asked for only when the sink was found, so a non-null pointer also vouches for
  // the sink iterator used below.
  LadspaControls* controls = sink == sinks->end() ? nullptr : Controls();
  if (!controls) return false;
  if (controls->Set(sink->index, Gains(preset))) return true;
  controls_.reset();  // a dead connection is made anew next time
  return false;
}

LadspaControls* EqualizerDriver::Controls() {
  // A refusal is remembered, so later presets do not repeat the module load and the connection
  // attempts. A new connection to the server, or the end of the last equaliser, clears it.
  if (controls_ || controlsRefused_) return controls_.get();
  const auto socket = LadspaControls::SocketBeside(pulse_->SocketPath());
  // Tried before loading anything, as the protocol may already be running. In that case
  // protocolModule_ stays empty and ReleaseControls leaves the foreign module in place.
  controls_ = LadspaControls::Connect(socket);
  if (!controls_ && !protocolModule_) {
    // The protocol listens only on the user's own runtime folder (access
    // "local"); it goes again with the last equaliser.
    protocolModule_ = pulse_->LoadModule("module-dbus-protocol", "access=local");
    if (protocolModule_) controls_ = LadspaControls::Connect(socket);
  }
  if (!controls_) {
    Diagnostic("the sound server cannot change an equaliser in place: presets reload it");
    controlsRefused_ = true;
  }
  return controls_.get();
}

void EqualizerDriver::ReleaseControls() {
  const bool anyOn = std::any_of(states_.begin(), states_.end(),
                                 [](const auto& entry) { return entry.second.effect == 1; });
  // The controls are shared by all devices, so they stay while even one effect is on.
  if (anyOn) return;
  controls_.reset();
  if (protocolModule_) pulse_->UnloadModule(*protocolModule_);
  protocolModule_.reset();
  controlsRefused_ = false;
}

std::optional<std::string> EqualizerDriver::LoadEqualizer(const std::string& master,
                                                          std::int32_t preset) {
  const EqBandGains gains = Gains(preset);
  const auto sinks = pulse_->Sinks();
  if (!sinks) return std::nullopt;
  // A name no sink has: the server would rename a second one by itself.
  std::string name;
  // The generation rises on every pass, so the loop ends at the first free name. With PID 4242 and
  // generation 1, the part after the prefix is "4242.1." followed by the master's name.
  do {
    name = std::string(kEqSinkPrefix) + std::to_string(::getpid()) + "." +
           std::to_string(++generation_) + "." + master;
  } while (HasSink(*sinks, name));
  const std::string arguments =
      "sink_name=" + name + " sink_master=" + master + " plugin=" + options_.ladspaPlugin +
      " label=" + options_.ladspaLabel + " control=" + ControlList(gains) +
      " sink_properties=device.description=OrvKeyCenter_equaliser";
  const auto module = pulse_->LoadModule("module-ladspa-sink", arguments);
  if (!module) {
    Diagnostic("the sound server refused the equaliser (module-ladspa-sink with " +
               options_.ladspaPlugin + ")");
    return std::nullopt;
  }
  const auto loaded = pulse_->Sinks();
  // Both name and owner must match: the name alone could belong to a sink that someone else loaded
  // in the meantime.
  const bool named = loaded && std::any_of(loaded->begin(), loaded->end(), [&](const auto& s) {
                       return s.name == name && s.ownerModule == *module;
                     });
  if (!named) {
    Diagnostic("the equaliser did not come up as " + name);
    // An equaliser that came up under another name could not be found again through the states, so
    // it is removed at once.
    pulse_->UnloadModule(*module);
    return std::nullopt;
  }
  return name;
}

void EqualizerDriver::MoveStreams(const std::string& from, const std::string& to) {
  const auto sinks = pulse_->Sinks();
  const auto streams = pulse_->Streams();
  if (!sinks || !streams) return;
  const auto source =
      std::find_if(sinks->begin(), sinks->end(), [&](const auto& s) { return s.name == from; });
  // Streams refer to their sink by index, so without the source sink there is nothing to compare
  // them with.
  if (source == sinks->end()) return;
  // Streams of modules stay: an equaliser's own output plays into its master.
  for (const auto& stream : *streams) {
    // Moving is attempted only for streams that pass the first two tests. One that refuses is
    // logged and the rest still move.
    if (stream.sink == source->index && !stream.ownedByModule &&
        !pulse_->MoveStream(stream.index, to)) {
      Diagnostic("stream " + std::to_string(stream.index) + " could not be moved to " + to);
    }
  }
}

void EqualizerDriver::UnloadEqualizer(const std::string& eqSink) {
  const auto sinks = pulse_->Sinks();
  if (!sinks) return;
  for (const auto& sink : *sinks) {
    if (sink.name != eqSink) continue;
    {
      // Taken off the watch list before the unload, so the driver's own removal is not reported as
      // a loss.
      std::lock_guard lock(watchMutex_);
      watched_.erase(sink.index);
    }
    // PA_INVALID_INDEX means that no module owns the sink, so there is nothing to unload.
    if (sink.ownerModule == PA_INVALID_INDEX || !pulse_->UnloadModule(sink.ownerModule)) {
      Diagnostic("the equaliser " + eqSink + " could not be removed");
    }
  }
}

// The result is ignored on purpose of the flow: an effect that cannot be saved still works until
// the program ends.
void EqualizerDriver::Save() { SaveDriverStates(options_.stateFile, states_); }

}  // namespace orv
