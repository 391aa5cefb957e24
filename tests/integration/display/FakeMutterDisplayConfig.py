#!/usr/bin/python3
"""A stand-in for GNOME's display service on a private session bus:
org.gnome.Mutter.DisplayConfig at /org/gnome/Mutter/DisplayConfig, answering
GetResources, GetCrtcGamma and SetCrtcGamma in the form mutter 43 does
(a real mutter cannot serve the test: its headless monitors have no CRTC).

The screen: eDP-1 on CRTC 0, HDMI-1 on CRTC 1, CRTC 2 unused, DP-1 off;
every CRTC has ramps of --size entries. Each SetCrtcGamma that is taken is
appended to --record as "crtc C size S serial N" and the red, green and blue
ramps on a line each. The first word of --mode-file picks a behaviour for
the next calls:
  normal   answer as mutter does (a stale serial is refused)
  stale    the layout changes at the next SetCrtcGamma: it is refused as
           stale and the serial moves on; then normal again
  refuse   every SetCrtcGamma is refused
  vanish   the service ends at the next GetCrtcGamma, without an answer
"""
import argparse
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.gnome.Mutter.DisplayConfig"
PATH = "/org/gnome/Mutter/DisplayConfig"


class AccessDenied(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.DBus.Error.AccessDenied"


class InvalidArgs(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.DBus.Error.InvalidArgs"


class DisplayConfig(dbus.service.Object):
    def __init__(self, bus, size, record, mode_file):
        super().__init__(bus, PATH)
        self.serial = 1
        self.record = record
        self.mode_file = mode_file
        self.crtcs = [
            (0, 60, 0, 0, 1280, 800, 0, 0, [0], {}),
            (1, 61, 1280, 0, 1920, 1080, 1, 0, [0], {}),
            (2, 62, 0, 0, 0, 0, -1, 0, [0], {}),
        ]
        self.outputs = [
            (0, 70, 0, [0, 1, 2], "eDP-1", [0], [], {"primary": dbus.Boolean(True, variant_level=1)}),
            (1, 71, 1, [0, 1, 2], "HDMI-1", [1], [], {}),
            (2, 72, -1, [0, 1, 2], "DP-1", [], [], {}),
        ]
        self.modes = [(0, 80, 1280, 800, 60.0, 0), (1, 81, 1920, 1080, 60.0, 0)]
        identity = [round(i * 65535 / (size - 1)) for i in range(size)]
        self.gamma = {crtc[0]: (identity, identity, identity) for crtc in self.crtcs}

    def mode(self):
        try:
            with open(self.mode_file) as f:
                return (f.read().split() or ["normal"])[0]
        except OSError:
            return "normal"

    def check(self, serial, crtc):
        if serial != self.serial:
            raise AccessDenied("The requested configuration is based on stale information")
        if crtc not in self.gamma:
            raise InvalidArgs("Invalid crtc id")

    @dbus.service.method(NAME, in_signature="",
                         out_signature="ua(uxiiiiiuaua{sv})a(uxiausauaua{sv})a(uxuudu)ii")
    def GetResources(self):
        return (self.serial, self.crtcs, self.outputs, self.modes, 8192, 8192)

    @dbus.service.method(NAME, in_signature="uu", out_signature="aqaqaq")
    def GetCrtcGamma(self, serial, crtc):
        if self.mode() == "vanish":
            os._exit(0)
        self.check(serial, crtc)
        return self.gamma[crtc]

    @dbus.service.method(NAME, in_signature="uuaqaqaq", out_signature="")
    def SetCrtcGamma(self, serial, crtc, red, green, blue):
        mode = self.mode()
        if mode == "stale":
            self.serial += 1
            with open(self.mode_file, "w") as f:
                f.write("normal\n")
        if mode == "refuse":
            raise AccessDenied("Changing the gamma is not allowed")
        self.check(serial, crtc)
        ramps = tuple([int(v) for v in ramp] for ramp in (red, green, blue))
        self.gamma[crtc] = ramps
        with open(self.record, "a") as f:
            f.write(f"crtc {crtc} size {len(ramps[0])} serial {serial}\n")
            for ramp in ramps:
                f.write(" ".join(map(str, ramp)) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", type=int, default=256)
    parser.add_argument("--record", required=True)
    parser.add_argument("--mode-file", required=True)
    args = parser.parse_args()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus)
    service = DisplayConfig(bus, args.size, args.record, args.mode_file)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name, service


if __name__ == "__main__":
    sys.exit(main())
