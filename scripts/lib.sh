# Shared by the scripts: installing the Debian packages they need.

# Installs the named Debian packages that are missing, with apt-get as root or through sudo;
# where neither is possible, names them and stops.
need_packages() {
  local missing=()
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
      sudo=(sudo)
    else
      echo "missing Debian packages: ${missing[*]}" >&2
      echo "install them with: sudo apt-get install ${missing[*]}" >&2
      exit 1
    fi
  fi
  echo "installing ${missing[*]}" >&2
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
}

# The packages every build needs; scdoc writes the manual pages, dpkg-buildflags (dpkg-dev) gives
# the presets that build the programs for release Debian's flags, Boost (Asio and Beast) serves
# the simulator's panels and its view, whose LED font comes from xfonts-base and is converted
# (like the view's files, embedded) by Python.
BUILD_PACKAGES=(cmake ninja-build g++ libfmt-dev scdoc dpkg-dev libboost1.74-dev xfonts-base
  python3)
# The packages the Windows build and its zip and installer need.
WINDOWS_BUILD_PACKAGES=(g++-mingw-w64-x86-64-posix googletest msitools wixl python3-gi
  gir1.2-libmsi-1.0)

# Runs the calling script again, with the same arguments, in a network namespace of its own in
# which only loopback is up, so that nothing it starts (however faulty) can reach lumenctl's
# default host, a name server or any other machine. Call it after need_packages, which needs the
# network. It needs root and `unshare -n`; without them the script goes on with the machine's
# network, and says so in one line.
seal_network() {
  if [ "${LUMENCTL_SEALED_NET:-}" = "$(readlink /proc/self/ns/net)" ]; then
    return 0  # already running in the namespace it made
  fi
  if [ "$(id -u)" -eq 0 ]; then
    need_packages iproute2 util-linux
  fi
  if [ "$(id -u)" -ne 0 ] || ! unshare --net ip link set lo up 2>/dev/null; then
    echo "$(basename "$0"): not sealed off from the network (that needs root and unshare -n)" >&2
    return 0
  fi
  exec unshare --net sh -c '
    ip link set lo up || exit 1
    export LUMENCTL_SEALED_NET="$(readlink /proc/self/ns/net)"
    echo "$0: sealed off from the network, only loopback is up" >&2
    exec "$0" "$@"' "scripts/$(basename "$0")" "$@"
}
