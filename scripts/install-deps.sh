#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need.
# Idempotent and quiet when everything is present.
set -euo pipefail
pkgs=(build-essential cmake pkg-config libxlsxwriter-dev libzip-dev libdeflate-dev libssl-dev libcli11-dev libgtest-dev
      libbenchmark-dev python3 python3-openpyxl librandom123-dev libboost-math-dev libeigen3-dev
      chromium-headless-shell python3-pil  # the report's browser test: the pages, a screenshot
      libcpp-httplib-dev nlohmann-json3-dev  # the workbench: its web server and JSON
      chromium chromium-driver python3-selenium  # the workbench's browser tests
      libsqlite3-dev)  # the results database of a campaign
# A single-node Slurm cluster for the job-array test and benchmark (no
# recommended packages: the daemons, the client commands and munge only).
slurm_pkgs=(slurmctld slurmd slurm-client munge)
missing_of() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}
missing=($(missing_of "${pkgs[@]}"))
missing_slurm=($(missing_of "${slurm_pkgs[@]}"))
if ((${#missing[@]} + ${#missing_slurm[@]})); then
  echo "installing: ${missing[*]} ${missing_slurm[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  if ((${#missing[@]})); then
    "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
  if ((${#missing_slurm[@]})); then
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing_slurm[@]}" >/dev/null
  fi
fi
