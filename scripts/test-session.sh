# Sourced by the test scripts. The native and end-to-end tests run on a private
# session bus carrying the desktop services they talk to: a Secret Service
# (gnome-keyring unlocked with a throw-away password, its keyring in a fresh
# data directory, never the user's).
session_home=$(mktemp -d)
trap 'rm -rf "$session_home"' EXIT
mkdir -m 0700 "$session_home/run"
start_session_services='eval "$(printf %s brivet-tests | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null'
run_native_tests() { # build directory, ctest timeout, parallel tests
  (cd "$1" && XDG_DATA_HOME="$session_home/data" XDG_RUNTIME_DIR="$session_home/run" BRIVET_TEST_SECRET_SERVICE=1 \
    dbus-run-session -- sh -c "$start_session_services && exec ctest --output-on-failure --timeout $2 -j$3") \
    2> >(grep -v '^dbus-daemon' >&2) | tail -n 25
}
