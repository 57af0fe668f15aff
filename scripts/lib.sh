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

# The packages every build needs; scdoc writes the manual pages, Boost (Asio and Beast) serves
# the simulator's panels and its view, whose LED font comes from xfonts-base and is converted
# (like the view's files, embedded) by Python.
BUILD_PACKAGES=(cmake ninja-build g++ libfmt-dev scdoc libboost1.74-dev xfonts-base python3)
