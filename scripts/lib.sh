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
# the simulator's panels and its view and lumenfleet's panels, nlohmann-json reads lumenfleet's
# plans, and the view's LED font comes from xfonts-base and is converted (like the view's files,
# embedded) by Python.
BUILD_PACKAGES=(cmake ninja-build g++ libfmt-dev scdoc dpkg-dev libboost1.74-dev
  nlohmann-json3-dev xfonts-base python3)
# The packages the Windows build and its zip and installer need; wine64 runs the build's generator
# of the manual pages, as qemu-user runs the ARM builds', and mandoc makes the pages HTML, as
# Windows has no man.
WINDOWS_BUILD_PACKAGES=(g++-mingw-w64-x86-64-posix googletest msitools wixl python3-gi
  gir1.2-libmsi-1.0 wine64 mandoc)

# What each script needs beyond BUILD_PACKAGES. A script that runs others installs theirs as well
# before it seals itself off from the network (seal_network), since they cannot install anything
# after that.
# scripts/test, always:
TEST_PACKAGES=(
  # the unit tests, and the Python suites with their parallel workers
  libgtest-dev python3 python3-pytest python3-pytest-xdist
  # the browser suite: Chromium, its driver, Selenium, and Pillow to read its screenshots
  chromium chromium-driver python3-selenium python3-pil
  # the packages' suite: lintian, the packaged log rotation, the shells whose completion it
  # drives, man to render the pages, readelf (binutils), and unshare and setpriv (util-linux)
  lintian logrotate bash-completion zsh fish man-db binutils util-linux
  # The RPM's tools, systemd-analyze, which checks the systemd recipes, and ansible-core, which
  # runs the playbook recipe against local hosts.
  rpm rpmlint rpm2cpio cpio systemd ansible-core
  # lumenfleet's metrics: Prometheus' own parser of their format reads them back, and Debian's
  # node_exporter serves them from its textfile collector while runs replace them.
  python3-prometheus-client prometheus-node-exporter)
# scripts/test, for the ARM builds: the cross compilers, qemu-user to run what they build, and
# GoogleTest's sources, built with the cross compiler.
TEST_ARM_PACKAGES=(g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user googletest)
# scripts/test, for the Windows build: Wine (which its build needs already) runs it, and wrestool
# (icoutils) reads its version information back.
TEST_WINDOWS_PACKAGES=("${WINDOWS_BUILD_PACKAGES[@]}" icoutils)
# scripts/check itself: the suites under the sanitizers (the browser's included), clang-tidy and
# cppcheck.
CHECK_PACKAGES=(libgtest-dev python3 python3-pytest python3-pytest-xdist chromium
  chromium-driver python3-selenium python3-pil clang-tidy-14 cppcheck)
# scripts/foreign-builds: clang 14 for its clang build, make for CMake's default generator,
# GoogleTest for the unit tests that its link-time optimised build links.
FOREIGN_BUILD_PACKAGES=(clang-14 make libgtest-dev)
# scripts/fuzz: clang 14 with libFuzzer and the sanitizers' runtimes.
FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev)
# scripts/reproducible: every package, so the Windows build's, rpmbuild (rpm) for the RPM, the
# cross compilers for the ARM .debs, and qemu-user, which runs the ARM builds' generator of the
# manual pages and completions.
REPRODUCIBLE_PACKAGES=("${WINDOWS_BUILD_PACKAGES[@]}" rpm g++-aarch64-linux-gnu
  g++-arm-linux-gnueabihf qemu-user)
# scripts/release, beyond REPRODUCIBLE_PACKAGES (which builds every package): apt-ftparchive
# (apt-utils) writes the APT repository's indexes and its Release file, createrepo-c the RPM
# repository's metadata, gpg signs both, and GoogleTest builds the release preset's unit tests,
# since that build is the one scripts/test uses. Its suite (tests/release) runs under pytest,
# reads the RPM repository with Debian's dnf, and runs the documents' commands, whose quick start
# reads the simulator's state with curl.
RELEASE_PACKAGES=(apt-utils createrepo-c gpg libgtest-dev python3-pytest dnf curl)
# scripts/bench: Google Benchmark for the micro-benchmarks, hyperfine to time the runs, GNU time
# for their peak memory, Python for the comparisons and the fleets, and strace to count a fleet's
# system calls; linux-perf, beside them, profiles lumenfleet and lumenpanel against the
# references (perf record), to find where a figure's time goes.
BENCH_PACKAGES=(libbenchmark-dev hyperfine time python3 strace linux-perf)
# scripts/screenshot: headless Chromium, driven by Selenium.
SCREENSHOT_PACKAGES=(chromium chromium-driver python3-selenium)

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
    # "lumenpanel shows the panel at URL", or "shows N panels at URL" for a fleet
    view=$(sed -n 's/^lumenpanel shows .* at //p' "$log")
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

# Builds PRESET... (their `all` and `package` targets) one after another in the background, in
# the idle scheduling class: they take only the processor time that the rest of the script
# leaves. Each build's output goes to build/ahead/PRESET.log; wait_for_build waits for one.
start_builds_ahead() {
  mkdir -p build/ahead
  rm -f build/ahead/*.status
  [ $# -eq 0 ] && return 0
  # A process group of its own, so that stop_builds_ahead ends its compilers too.
  setsid chrt --idle 0 bash -c '
    for preset in "$@"; do
      status=0
      { cmake --preset "$preset" && cmake --build --preset "$preset" --target all package; } \
        >"build/ahead/$preset.log" 2>&1 || status=$?
      echo "$status" >"build/ahead/$preset.status"
    done' builds-ahead "$@" &
  BUILDS_AHEAD=$!
}

# Waits for the build of PRESET that start_builds_ahead started, and fails with its log's end
# when it failed.
wait_for_build() {
  local preset=$1 began=$SECONDS
  until [ -s "build/ahead/$preset.status" ]; do
    if ! kill -0 "${BUILDS_AHEAD:-0}" 2>/dev/null && [ ! -s "build/ahead/$preset.status" ]; then
      echo "the build of $preset ended without a status" >&2
      exit 1
    fi
    sleep 1
  done
  if [ "$(cat "build/ahead/$preset.status")" != 0 ]; then
    tail -40 "build/ahead/$preset.log" >&2
    echo "the build of $preset failed; see build/ahead/$preset.log" >&2
    exit 1
  fi
  echo "$preset built ($((SECONDS - began)) s waited)"
}

# Ends the builds that start_builds_ahead started and that still run.
stop_builds_ahead() {
  if [ -n "${BUILDS_AHEAD:-}" ]; then
    kill -- "-$BUILDS_AHEAD" 2>/dev/null || true
  fi
}
