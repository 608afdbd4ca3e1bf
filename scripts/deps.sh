# Sourced by the scripts: installs the Debian packages that are missing.
# Usage: kelvast_need PACKAGE...
kelvast_need() {
  local missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -q >/dev/null
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
}

# fonts-urw-base35 gives the window the face its picture in the README shows
# (Nimbus Sans, the first face of the window's list that Debian has).
# The workbench adds Qt Charts and QtKeychain.
KELVAST_BUILD_PACKAGES=(cmake ninja-build g++ pkg-config libssl-dev qt6-base-dev libgl-dev fonts-dejavu-core
  fonts-urw-base35 qt6-charts-dev libqt6opengl6-dev qtkeychain-qt6-dev)
KELVAST_AGENT_PACKAGES=(snmpd snmptrapd snmp iproute2 util-linux)
# Independent decoders of what we send (tests/interop_decode.py): pysnmp under
# the system's /usr/bin/python3, and tshark. pysnmp's and Erlang/OTP's agents
# are peers of the tests too (tests/pysnmp_peer.py, tests/erlang-agent).
KELVAST_INTEROP_PACKAGES=(python3-pysnmp4 tshark)
# MIB files: read with libsmi; the tests compare names with net-snmp over the
# SMI modules that erlang-snmp ships as text.
KELVAST_BUILD_PACKAGES+=(libsmi2-dev)
KELVAST_AGENT_PACKAGES+=(erlang-snmp)
# Closed hosts of the many-agent test bed (an nftables reject rule); the mass
# benchmark's comparisons (scripts/bench-mass install those themselves).
KELVAST_AGENT_PACKAGES+=(nftables)
# The workbench's tests: a Secret Service of their own (gnome-keyring in a
# private D-Bus session), an X screen with a window manager, xdotool.
KELVAST_AGENT_PACKAGES+=(gnome-keyring dbus-x11 xvfb openbox x11-utils xdotool)
# snmpsim: the agent simulator whose walks simulate's are compared with (the
# test skips without it), and the other side of scripts/bench-simulate.
KELVAST_AGENT_PACKAGES+=(snmpsim)
# The Windows build (mingw-w64, posix threads), GoogleTest's sources for its
# tests, wine to run them, nsis for the installer, xdotool to drive the window.
KELVAST_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix googletest wine wine64 nsis xdotool)
# scripts/package and its check: Debian's packaging tools and lintian.
KELVAST_PACKAGE_PACKAGES=(dpkg-dev file lintian gzip bash-completion man-db desktop-file-utils)

# The compiler and linker flags of the packages: Debian's hardening, without
# -g (the packaged files are stripped). Sets KELVAST_PACKAGE_CXXFLAGS and
# KELVAST_PACKAGE_LDFLAGS; scripts/package builds with them, and scripts/test
# builds its main build with them so that the packages come from what it tested.
kelvast_package_flags() {
  local env=(DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP=-g)
  KELVAST_PACKAGE_CXXFLAGS="$(env "${env[@]}" dpkg-buildflags --get CXXFLAGS) $(env "${env[@]}" dpkg-buildflags --get CPPFLAGS)"
  KELVAST_PACKAGE_LDFLAGS=$(env "${env[@]}" dpkg-buildflags --get LDFLAGS)
}
