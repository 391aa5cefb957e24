# Tells systemd, the system bus and udev about the unit, bus policy and
# rules the package brought or took away; each only when it runs here.
# The same in postinst and postrm.
reload_system() {
  if [ -d /run/systemd/system ] && command -v systemctl >/dev/null 2>&1; then
    systemctl daemon-reload || true
  fi
  if [ -S /run/dbus/system_bus_socket ] && command -v dbus-send >/dev/null 2>&1; then
    dbus-send --system --type=method_call --dest=org.freedesktop.DBus \
      / org.freedesktop.DBus.ReloadConfig >/dev/null 2>&1 || true
  fi
  if [ -S /run/udev/control ] && command -v udevadm >/dev/null 2>&1; then
    udevadm control --reload-rules || true
    udevadm trigger --subsystem-match=hidraw --subsystem-match=misc --action=change || true
  fi
}
