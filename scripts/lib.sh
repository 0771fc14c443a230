# Shared by the scripts: the Debian packages the tree needs, installed when missing.

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ccache mold
  libgtest-dev libgmock-dev libbenchmark-dev
  libabsl-dev libfmt-dev libspdlog-dev
  libicu-dev libboost-dev libssl-dev libsodium-dev nlohmann-json3-dev libre2-dev
  clang-14 libclang-rt-14-dev lld-14 spirv-tools libvulkan-dev mesa-vulkan-drivers libpng-dev libjpeg62-turbo-dev libzstd-dev
  libimgui-dev libstb-dev libsdl2-dev fonts-liberation2 xvfb xauth libgl1-mesa-dri libglx-mesa0 libx11-dev
)

install_packages() {
  local missing=()
  for pkg in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  # The BLAKE3 sources come from this package's archive (apt-get download at configure time).
  local need_update=0
  if ((${#missing[@]})); then need_update=1; fi
  if ! apt-cache show librust-blake3-dev >/dev/null 2>&1; then need_update=1; fi
  local sudo=""
  if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
  if ((need_update)); then
    $sudo apt-get update -qq
  fi
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# stage <name> <command>...: runs the command and prints its wall time;
# stage_summary prints every stage's time and the total.
STAGES=()
stage() {
  local name=$1 start=$SECONDS
  shift
  echo "== $name"
  "$@"
  STAGES+=("$name $((SECONDS - start))")
  echo "== $name took $((SECONDS - start)) s"
}
stage_summary() {
  local entry total=0
  echo "== stages (wall seconds):"
  for entry in "${STAGES[@]}"; do
    printf '   %-10s %5s\n' ${entry}
    total=$((total + ${entry##* }))
  done
  printf '   %-10s %5s\n' total "$total"
}

LIB_SH="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lib.sh"

# ---- Processes, told apart by their start time: a process id is handed out again once its
# process has ended and been reaped, but a (pid, start time) pair names one process for ever.

# proc_stat <pid>: reads /proc/<pid>/stat into PROC_STAT, the fields after the command name (which
# may hold spaces): [0] the state (Z: ended, not yet reaped), [1] the parent, [2] the process
# group, [19] the start time in clock ticks since boot. False when there is no such process.
proc_stat() {
  local line IFS=' '
  { read -r line <"/proc/$1/stat"; } 2>/dev/null || return 1
  line=${line##*) }
  # shellcheck disable=SC2206 # a state letter and numbers: nothing to glob
  PROC_STAT=($line)
  ((${#PROC_STAT[@]} > 19))
}

# the_same <pid> <start time>: whether process <pid> is the one that started at that time (an
# ended one not yet reaped included).
the_same() { [[ -n $2 ]] && proc_stat "$1" && [[ ${PROC_STAT[19]} == "$2" ]]; }

# running <pid> <start time>: whether that process still runs (not ended, reaped or not).
running() { the_same "$1" "$2" && [[ ${PROC_STAT[0]} != Z ]]; }

# stop_processes <grace seconds> <pid:start>...: stops each listed process that is still the one
# that started at that time: the whole process group when it leads one, itself otherwise. SIGTERM
# once, then SIGKILL each 0.1 s to what still runs after the grace time (said through `say`). A pid whose process has
# ended is never signalled, whatever process holds that number now. Returns once none runs.
stop_processes() {
  local grace=$1 entry pid start left signal=TERM
  shift
  local deadline=$((SECONDS + grace))
  declare -A sent=()
  while :; do
    left=0
    for entry in "$@"; do
      pid=${entry%%:*} start=${entry#*:}
      running "$pid" "$start" || continue
      left=1
      [[ $signal == TERM && -n ${sent[$pid]:-} ]] && continue
      sent[$pid]=1
      if [[ ${PROC_STAT[2]} == "$pid" ]]; then
        kill "-$signal" -- "-$pid" 2>/dev/null || true
      else
        kill "-$signal" "$pid" 2>/dev/null || true
      fi
    done
    ((left)) || return 0
    if [[ $signal == TERM ]] && ((SECONDS >= deadline)); then
      say "stopping by force what is still running after $grace s"
      signal=KILL
    fi
    sleep 0.1
  done
}

# group_leader <command>...: leads a process group started by lead_group. It runs the command,
# waits for it and, once it has ended, for every other process of the group (a program's children,
# the clients a launcher started) to be gone, then exits with the command's status (128+N for
# signal N). So while anything runs in the group its leader runs, and a check of the leader's start
# time tells whether the group is still the one started. SIGINT and SIGTERM, sent to the whole
# group, are left to the command and the others: the leader ends with them.
group_leader() {
  trap : INT TERM
  "$@" <&0 &
  local command=$! ended status
  while :; do
    ended=""
    status=0
    wait -n -p ended "$command" || status=$?
    # A signal the leader traps ends the wait early while the command still runs.
    [[ -n $ended || -z $(jobs -p) ]] && break
  done
  while group_others; do sleep 0.1; done
  exit "$status"
}
# group_others: whether a process other than this shell, not ended, is in this shell's group.
group_others() {
  local stat line IFS=' '
  for stat in /proc/[0-9]*/stat; do
    [[ $stat == "/proc/$$/stat" ]] && continue
    { read -r line <"$stat"; } 2>/dev/null || continue
    # shellcheck disable=SC2086 # a state letter and numbers
    set -- ${line##*) }
    [[ $3 == "$$" && $1 != Z ]] && return 0
  done
  return 1
}

# lead_group <command>...: starts the command in the background in a session and process group of
# its own, led by group_leader; LED_PID is the leader's pid (the group's number) and LED_START its
# start time, empty when it has already ended. The calling shell must not use job control (its
# background jobs are then no group leaders, so that setsid runs in the same process).
lead_group() {
  # shellcheck disable=SC2016 # expanded by the leader's own shell
  setsid bash -c 'source "$0"; group_leader "$@"' "$LIB_SH" "$@" <&0 &
  LED_PID=$!
  LED_START=""
  # Still a child of this shell (not an unrelated process given the number of one already reaped).
  if proc_stat "$LED_PID" && [[ ${PROC_STAT[1]} == "$BASHPID" ]]; then LED_START=${PROC_STAT[19]}; fi
}

# guard <script pid> <its start time> <list> <folder>: waits until the script is gone (ended,
# reaped or not), however it ended, SIGKILL too; then stops every process group listed in <list>
# (lines "pid:start"), with 5 s of grace, and removes <list> and <folder>.
guard() {
  local script=$1 script_start=$2 list=$3 folder=$4 entries=()
  say() { :; }
  while running "$script" "$script_start"; do sleep 0.2; done
  [[ -f $list ]] && mapfile -t entries <"$list"
  stop_processes 5 "${entries[@]}" 2>/dev/null
  rm -rf "$list" "$list.new" "$folder"
}
