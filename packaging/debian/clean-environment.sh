# The suite's programs called below take their folders, buses and devices
# from the environment (ORV_REGISTRY_DIR moves the machine hives,
# ORV_SYSTEMD_UNIT_DIR the unit, ORV_WMI_BUS the service's bus, XDG_* the
# per-user folders, and the bus addresses, display and sound server). An
# `apt install` from a shell that set any of them must still register the
# suite where the system looks. The same in every maintainer script.
for orv_variable in $(env | sed -n 's/^\(\(ORV\|XDG\)_[A-Za-z0-9_]*\)=.*/\1/p'); do
  unset "$orv_variable"
done
unset orv_variable DBUS_SESSION_BUS_ADDRESS DBUS_SYSTEM_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY \
  QT_QPA_PLATFORM PULSE_SERVER PULSE_RUNTIME_PATH TMPDIR
HOME=/root
export HOME
