# Phase timing for the project's long commands (sourced, not run): `phase NAME` ends the phase
# that was running and starts NAME; `phase_report` ends the last one and prints every phase's
# seconds and the total, one line each ("== phase <name>: <s> s"), so that a run's log says where
# its time went even when it fails half way.

phase_names=()
phase_seconds=()
phase_current=
phase_started=$SECONDS
phase_all_started=$SECONDS

phase() {
  phase_end
  phase_current=$1
  phase_started=$SECONDS
  echo "== $1"
}

phase_end() {
  if [[ -n "$phase_current" ]]; then
    phase_names+=("$phase_current")
    phase_seconds+=($((SECONDS - phase_started)))
    phase_current=
  fi
}

# A phase timed elsewhere (one that ran beside others): its name and seconds.
phase_record() {
  phase_names+=("$1")
  phase_seconds+=("$2")
}

phase_report() {
  phase_end
  local i
  echo "== phase times"
  for i in "${!phase_names[@]}"; do
    printf '== phase %-32s %5d s\n' "${phase_names[$i]}:" "${phase_seconds[$i]}"
  done
  printf '== phase %-32s %5d s\n' "total:" "$((SECONDS - phase_all_started))"
}
