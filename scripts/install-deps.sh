#!/usr/bin/env bash
# Installs what building and testing Brivet needs on Debian 12, and nothing
# when it is already there, so a warm machine pays only a few dpkg queries.
set -euo pipefail
cd "$(dirname "$0")/.."

apt_packages=(
  build-essential cmake ninja-build ccache pkg-config git brotli
  libwebkit2gtk-4.1-dev libgtk-3-dev libsecret-1-dev libnotify-dev
  libcurl4-openssl-dev nlohmann-json3-dev libssl-dev libbrotli-dev
  libasio-dev libspdlog-dev libgtest-dev libgmock-dev libbenchmark-dev
  webkit2gtk-driver xvfb xauth dbus-x11 dbus gnome-keyring
  python3-dbus python3-gi nodejs npm openssh-client openssh-server
  clang-19 libclang-rt-19-dev gdb
)

missing=()
for package in "${apt_packages[@]}"; do
  # nodejs and npm may come from outside Debian; a working node is enough.
  if [[ $package == nodejs || $package == npm ]] && command -v "${package/nodejs/node}" >/dev/null 2>&1; then
    continue
  fi
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done

if ((${#missing[@]})); then
  echo "Installing Debian packages: ${missing[*]}"
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# npm ci only when the lock file changed since the last install.
stamp=ui/node_modules/.brivet-lock.sha256
want=$(sha256sum ui/package-lock.json | cut -d' ' -f1)
if [[ ! -f $stamp || $(cat "$stamp") != "$want" ]]; then
  echo "Installing interface packages (npm ci)"
  (cd ui && npm ci --no-audit --no-fund --loglevel=error)
  echo "$want" >"$stamp"
fi
