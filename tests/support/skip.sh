# Sourced by the test and server scripts. `skip REASON` ends a run that
# can't happen on this machine (a server, tool or privilege is missing):
# on a developer's machine it skips (exit 77); in CI (CI=true, as .ci/run
# is run) it fails with the same reason, so a missing install step never
# shows as a green run.
skip() {
  if [ "${CI:-}" = true ]; then
    echo "FAILED: can't run here, and under CI=true nothing may skip: $*" >&2
    exit 1
  fi
  echo "SKIP: $*" >&2
  exit 77
}
