# A fresh Debian 12 system root for the package's install test, made with
# debootstrap from the machine's package mirror and cached as a tar file, so
# later runs only unpack it. Source it, then:
#
#   debian_root_unpack DIR     # DIR becomes a fresh minimal Debian 12 root
#
# ORV_DEBIAN_ROOT_CACHE is the cache folder (default
# /var/cache/orvkeycenter/test-roots); it also keeps the packages apt
# downloads into the root (debian_root_archives), so they are fetched once.

DEBIAN_ROOT_SUITE=bookworm
DEBIAN_ROOT_CACHE="${ORV_DEBIAN_ROOT_CACHE:-/var/cache/orvkeycenter/test-roots}"

# The Debian mirror the machine's own apt uses.
debian_root_mirror() {
  local uri
  uri=$(grep -hoE '(URIs:|^deb)[[:space:]]+[^[:space:]]+' /etc/apt/sources.list \
    /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list 2>/dev/null |
    awk '{print $2}' | grep -v -- '-security' | head -n 1)
  echo "${ORV_DEBIAN_MIRROR:-${uri:-http://deb.debian.org/debian}}"
}

debian_root_archives() {
  mkdir -p "$DEBIAN_ROOT_CACHE/archives/partial"
  echo "$DEBIAN_ROOT_CACHE/archives"
}

# The cached tar of a minimal root; made on first use. Concurrent runs wait
# for the one that makes it.
debian_root_tar() {
  local tar="$DEBIAN_ROOT_CACHE/$DEBIAN_ROOT_SUITE-minbase.tar"
  mkdir -p "$DEBIAN_ROOT_CACHE"
  (
    flock 9
    [ -s "$tar" ] && exit 0
    local work
    work=$(mktemp -d "$DEBIAN_ROOT_CACHE/make.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    echo "making a $DEBIAN_ROOT_SUITE root with debootstrap from $(debian_root_mirror) (cached afterwards)" >&2
    if ! debootstrap --variant=minbase "$DEBIAN_ROOT_SUITE" "$work/root" "$(debian_root_mirror)" \
      >"$work/debootstrap.log" 2>&1; then
      tail -n 20 "$work/debootstrap.log" >&2
      echo "debootstrap failed" >&2
      exit 1
    fi
    tar -C "$work/root" -cf "$work/root.tar" .
    mv "$work/root.tar" "$tar"
  ) 9>"$DEBIAN_ROOT_CACHE/.lock" || return 1
  echo "$tar"
}

debian_root_unpack() {  # DIR
  local tar
  tar=$(debian_root_tar) || return 1
  rm -rf "$1" && mkdir -p "$1"
  tar -C "$1" -xf "$tar"
  # The machine's own apt sources (updates and security included), so the
  # root's libraries are as new as the ones the package was built against.
  rm -f "$1/etc/apt/sources.list"
  cp /etc/apt/sources.list.d/*.sources "$1/etc/apt/sources.list.d/" 2>/dev/null || true
  [ -f /etc/apt/sources.list ] && cp /etc/apt/sources.list "$1/etc/apt/sources.list"
  cp /etc/resolv.conf "$1/etc/resolv.conf"
  # Package scripts in the root must not start or stop the host's services.
  printf '#!/bin/sh\nexit 101\n' >"$1/usr/sbin/policy-rc.d"
  chmod +x "$1/usr/sbin/policy-rc.d"
}
