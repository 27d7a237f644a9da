# shellcheck shell=bash
# Set-up shared by the benchmark scripts that move files to and from a
# loopback sshd (bench/sftp/run.sh, bench/transfer/run.sh). Source it after
# the preamble and bench_folders.

# sftp_bench_server
# Starts sshd in $work/srv, stopped when the script ends, and sets srv,
# port, home (where sessions start), key (the user's key) and ssh_opts for
# sftp and scp.
# shellcheck disable=SC2034  # the variables are for the sourcing script
sftp_bench_server() {
  srv=$work/srv
  rm -rf "$srv"
  mkdir -p "$work"
  "$top/tests/servers/sshd.sh" "$srv" key >/dev/null
  trap '"$top/tests/servers/sshd.sh" stop "$srv"' EXIT
  port=$(cat "$srv/port")
  home=$srv/home
  key=$srv/user_key
  ssh_opts=(-i "$key" -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes -q)
}

# sftp_bench_data SIZE_MB FILES
# Makes $work/big.bin of SIZE_MB MiB and $work/small with FILES files of
# 1-64 KiB, random bytes, unless an earlier run left the same.
sftp_bench_data() {
  local size_mb=$1 files=$2
  if [ ! -f "$work/data.done" ] || [ "$(cat "$work/data.done")" != "$size_mb $files" ]; then
    rm -rf "$work/big.bin" "$work/small"
    head -c $((size_mb * 1048576)) /dev/urandom > "$work/big.bin"
    python3 - "$work/small" "$files" <<'PY'
import os, random, sys
folder, count = sys.argv[1], int(sys.argv[2])
os.makedirs(folder, exist_ok=True)
random.seed(7)
for i in range(count):
    with open(os.path.join(folder, f"f{i:05d}"), "wb") as f:
        f.write(os.urandom(random.randint(1024, 65536)))
PY
    echo "$size_mb $files" > "$work/data.done"
  fi
}

# sftp_bench_profile
# Points USERPROFILE and APPDATA at folders of $work in which the program
# signs in with the server's user key as this user's own and finds the
# server's identity in its known_hosts.
sftp_bench_profile() {
  export USERPROFILE=$work/profile APPDATA=$work/appdata
  unset SSH_AUTH_SOCK
  rm -rf "$USERPROFILE" "$APPDATA"
  mkdir -p "$USERPROFILE/.ssh" "$APPDATA/Quillaton"
  chmod 700 "$APPDATA/Quillaton"
  cp "$key" "$USERPROFILE/.ssh/id_ed25519"
  echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$srv/host_key.pub")" > "$APPDATA/Quillaton/known_hosts"
}
