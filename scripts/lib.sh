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

# Starts the simulator PROGRAM on a free loopback port with OPTIONS, its standard output in LOG,
# and waits (5 seconds at most) until it listens with each of its panels and, given --web, shows
# its view: sets $hosts to the panels' addresses, $host to the first and $view to the view's
# address (empty without --web), and adds its process to $simulators, for the caller to stop.
simulators=()
start_simulator() {
  local program=$1 log=$2
  shift 2
  local panels=1 web=0 previous=
  for option in "$@"; do
    case $option in
      --panels=*) panels=${option#--panels=} ;;
      --web | --web=*) web=1 ;;
    esac
    [ "$previous" = --panels ] && panels=$option
    previous=$option
  done
  "$program" --listen 127.0.0.1:0 "$@" >"$log" &
  local pid=$!
  simulators+=("$pid")
  for _ in $(seq 50); do
    mapfile -t hosts < <(sed -n 's/^listening on //p' "$log")
    view=$(sed -n 's/^lumenpanel shows the panel at //p' "$log")
    if [ ${#hosts[@]} -ge "$panels" ] && { [ -n "$view" ] || [ "$web" = 0 ]; }; then
      host=${hosts[0]}
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "$(basename "$program") did not start; it printed:" >&2
  cat "$log" >&2
  exit 1
}
