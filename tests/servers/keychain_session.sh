#!/bin/sh
# Runs the keychain test program twice with a throwaway home folder: once
# inside a private D-Bus session with its own unlocked gnome-keyring, once
# with no session bus at all.
#   keychain_session.sh <test program>
set -eu
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

run_with_keyring() {
    # Inside the private session: start the keyring's secret service,
    # unlocked with a throwaway password, then run the tests.
    export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/run"
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    printf 'throwaway' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
    keyring=$!
    tries=0
    until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; do
        tries=$((tries + 1))
        if [ $tries -gt 100 ]; then
            echo "the keyring's secret service didn't start" >&2
            kill "$keyring" 2>/dev/null || true
            return 1
        fi
        sleep 0.05
    done
    status=0
    QUILL_KEYCHAIN=session "$program" --gtest_filter='SystemKeychain.*' || status=$?
    kill "$keyring" 2>/dev/null || true
    wait "$keyring" 2>/dev/null || true
    return $status
}

if [ "${1:-}" = "--inside" ]; then
    shift
    program=$1
    run_with_keyring
    exit $?
fi

timeout 60 dbus-run-session -- "$0" --inside "$program"

mkdir -p "$work/nobus"
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/nobus" XDG_RUNTIME_DIR= \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-such-bus" QUILL_KEYCHAIN=none \
    timeout 60 "$program" --gtest_filter='NoKeychain.*'
