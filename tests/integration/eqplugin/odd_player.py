#!/usr/bin/python3
"""MPRIS players that misbehave, for the plug-in host's bad-input test.

  odd_player.py odd     PlaybackStatus of the wrong type, Metadata that is no
                        map; on SIGUSR1 it sends malformed and unknown values,
                        then "Playing"; on SIGUSR2 "Paused".
  odd_player.py bare    no properties at all.
  odd_player.py ghost   never answers GetAll and leaves the bus while asked.
Prints "ready" once its name is on the bus.
"""
import os
import signal
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PATH = "/org/mpris/MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"
PROPS = "org.freedesktop.DBus.Properties"
kind = sys.argv[1]


class Player(dbus.service.Object):
    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}",
                         async_callbacks=("reply", "error"))
    def GetAll(self, interface, reply, error):
        if kind == "ghost":
            # Leaves in the middle of the call, without an answer.
            GLib.timeout_add(300, lambda: os._exit(0))
            return
        if kind == "bare":
            reply(dbus.Dictionary({}, signature="sv"))
            return
        reply(dbus.Dictionary({"PlaybackStatus": dbus.Int32(7),
                               "Metadata": dbus.String("not a map")}, signature="sv"))

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return dbus.Int32(0)

    @dbus.service.signal(PROPS, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass


def misbehave(player):
    empty = dbus.Array([], signature="s")
    player.PropertiesChanged(PLAYER, {"PlaybackStatus": "Dancing"}, empty)
    player.PropertiesChanged(PLAYER, {"PlaybackStatus": dbus.Boolean(True)}, empty)
    player.PropertiesChanged(PLAYER, {"Metadata": dbus.Int32(3)}, empty)
    player.PropertiesChanged(PLAYER, {"Metadata": dbus.Dictionary(
        {"mpris:trackid": dbus.Int32(1)}, signature="sv")}, empty)
    player.PropertiesChanged("some.other.Interface", {"PlaybackStatus": "Playing"}, empty)
    player.PropertiesChanged(PLAYER, {}, dbus.Array(["PlaybackStatus"], signature="s"))
    player.PropertiesChanged(PLAYER, {"PlaybackStatus": "Playing"}, empty)
    return False


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
player = Player(bus, PATH)
name = dbus.service.BusName("org.mpris.MediaPlayer2." + kind, bus)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, lambda: misbehave(player) or True)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR2, lambda: player.PropertiesChanged(
    PLAYER, {"PlaybackStatus": "Paused"}, dbus.Array([], signature="s")) or True)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: os._exit(0))
print("ready", flush=True)
GLib.MainLoop().run()
