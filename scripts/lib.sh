# Shared by the scripts: the Debian packages the tree needs, installed when missing.

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ccache mold
  libgtest-dev libgmock-dev libbenchmark-dev
  libabsl-dev libfmt-dev libspdlog-dev
  libicu-dev libboost-dev libssl-dev libsodium-dev nlohmann-json3-dev libre2-dev
  clang-14 libclang-rt-14-dev lld-14 spirv-tools libvulkan-dev mesa-vulkan-drivers libpng-dev libdeflate-dev libjpeg62-turbo-dev libzstd-dev
  libimgui-dev libstb-dev libfreetype-dev libsdl2-dev fonts-liberation2 xvfb xauth libgl1-mesa-dri libglx-mesa0 libx11-dev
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

# ---- A run's own processes carry its mark: lead_group starts each group with OSTREL_RUN=<mark> in
# its environment, and every process started in it inherits that. A group number, or a process id,
# is handed out again once its processes have gone; a mark is not, so a group holding a process
# with the mark is the run's own (its number stays taken while any of its processes is there, and
# no other program's group can hold one: each group has a session of its own), whichever of its
# processes (the leader too) has ended.

# carries_mark <pid> <mark>: whether the environment the process was started with holds
# OSTREL_RUN=<mark>.
carries_mark() {
  local entries entry
  { mapfile -d '' -t entries <"/proc/$1/environ"; } 2>/dev/null || return 1
  [[ ${entries[*]} == *"OSTREL_RUN=$2"* ]] || return 1
  for entry in "${entries[@]}"; do [[ $entry == "OSTREL_RUN=$2" ]] && return 0; done
  return 1
}

# run_targets <mark> <group>...: lists in RUN_TARGETS what of a run is still there: "-G" for each
# listed group G that holds a process (not ended) with the mark, and the pid of each such process
# in no listed group (one that left its group). A listed group without one is left alone, whatever
# program holds its number now.
run_targets() {
  local mark=$1 stat line pid IFS=' '
  shift
  local -A listed=() seen=()
  for pid; do listed[$pid]=1; done
  RUN_TARGETS=()
  for stat in /proc/[0-9]*/stat; do
    pid=${stat#/proc/}
    pid=${pid%/stat}
    [[ $pid == "$BASHPID" ]] && continue
    { read -r line <"$stat"; } 2>/dev/null || continue
    # shellcheck disable=SC2086 # a state letter and numbers
    set -- ${line##*) }
    if [[ $1 == Z ]] || ! carries_mark "$pid" "$mark"; then continue; fi
    if [[ -z ${listed[$3]:-} ]]; then
      RUN_TARGETS+=("$pid")
    elif [[ -z ${seen[$3]:-} ]]; then
      seen[$3]=1
      RUN_TARGETS+=("-$3")
    fi
  done
}

# stop_run <grace seconds> <mark> <group>... [-- <pid:start>...]: stops what of the run with that
# mark is still there (see run_targets; the listed groups whole) and each listed process that is
# still the one that started at that time. SIGTERM once, then SIGKILL each 0.1 s to what still runs
# after the grace time (said through `say`). Returns once nothing of it is left.
stop_run() {
  local grace=$1 mark=$2 signal=TERM target entry
  shift 2
  local groups=()
  while (($#)) && [[ $1 != -- ]]; do
    groups+=("$1")
    shift
  done
  (($#)) && shift
  local deadline=$((SECONDS + grace))
  local -A sent=()
  while :; do
    run_targets "$mark" "${groups[@]}"
    for entry; do
      if running "${entry%%:*}" "${entry#*:}"; then RUN_TARGETS+=("${entry%%:*}"); fi
    done
    ((${#RUN_TARGETS[@]})) || return 0
    for target in "${RUN_TARGETS[@]}"; do
      [[ $signal == TERM && -n ${sent[$target]:-} ]] && continue
      sent[$target]=1
      kill "-$signal" -- "$target" 2>/dev/null || true
    done
    if [[ $signal == TERM ]] && ((SECONDS >= deadline)); then
      say "stopping by force what is still running after $grace s"
      signal=KILL
    fi
    sleep 0.1
  done
}

# group_leader <command>...: leads a process group started by lead_group. It runs the command and
# waits for it. Once the command has ended, whatever else is left in the group (a program's
# children, the clients a launcher started, the X server of an xvfb-run that was killed) is stopped
# too, SIGTERM first and SIGKILL after 5 s, and the leader exits with the command's status (128+N
# for signal N). So it ends as soon as its command has, and leaves nothing behind; when the leader
# itself is killed, what it started is still in its group and carries the run's mark. SIGINT and
# SIGTERM, sent to the whole group, are left to the command and the others: the leader ends with
# them.
group_leader() {
  trap : INT TERM
  "$@" <&0 &
  local command=$! ended status pid
  while :; do
    ended=""
    status=0
    wait -n -p ended "$command" || status=$?
    # A signal the leader traps ends the wait early while the command still runs.
    [[ -n $ended || -z $(jobs -p) ]] && break
  done
  if group_others; then
    echo "scripts/run: ${1##*/} ended (status $status) while other processes of its group still ran;" \
      "stopping them" >&2
    kill -TERM -- "-$$" 2>/dev/null || true
    local deadline=$((SECONDS + 5))
    while group_others; do
      if ((SECONDS >= deadline)); then
        for pid in "${GROUP_MEMBERS[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
      fi
      sleep 0.1
    done
  fi
  exit "$status"
}
# group_members <group>: whether a process other than this shell, not ended, is in that process
# group; lists them in GROUP_MEMBERS. group_others: the same for this shell's own group.
group_members() {
  local group=$1 stat line IFS=' '
  GROUP_MEMBERS=()
  for stat in /proc/[0-9]*/stat; do
    [[ $stat == "/proc/$BASHPID/stat" ]] && continue
    { read -r line <"$stat"; } 2>/dev/null || continue
    # shellcheck disable=SC2086 # a state letter and numbers
    set -- ${line##*) }
    if [[ $3 == "$group" && $1 != Z ]]; then GROUP_MEMBERS+=("${stat//[^0-9]/}"); fi
  done
  ((${#GROUP_MEMBERS[@]}))
}
group_others() { group_members "$$"; }

# lead_group <command>...: starts the command in the background in a session and process group of
# its own, led by group_leader, with the run's mark (RUN_MARK) in its environment; LED_PID is the
# leader's pid (the group's number) and LED_START its start time, empty when it has already ended.
# The calling shell must not use job control (its background jobs are then no group leaders, so
# that setsid runs in the same process).
lead_group() {
  # shellcheck disable=SC2016 # expanded by the leader's own shell
  OSTREL_RUN=$RUN_MARK setsid bash -c 'source "$0"; group_leader "$@"' "$LIB_SH" "$@" <&0 &
  LED_PID=$!
  LED_START=""
  # Still a child of this shell (not an unrelated process given the number of one already reaped).
  if proc_stat "$LED_PID" && [[ ${PROC_STAT[1]} == "$BASHPID" ]]; then LED_START=${PROC_STAT[19]}; fi
}

# run_mark: sets RUN_MARK to this shell's pid and start time, which name it alone for as long as
# the system runs.
run_mark() {
  proc_stat "$BASHPID"
  RUN_MARK="$BASHPID-${PROC_STAT[19]}"
}

# guard <script pid> <its start time> <list> <folder> <mark>: waits until the script is gone (ended,
# reaped or not), however it ended, SIGKILL too; then stops what of the run is left (the process
# groups listed in <list>, one number a line, and every process with the run's mark), with 5 s of
# grace, and removes <list> and <folder>. It carries no mark itself.
guard() {
  local script=$1 script_start=$2 list=$3 folder=$4 mark=$5 groups=()
  say() { :; }
  while running "$script" "$script_start"; do sleep 0.2; done
  [[ -f $list ]] && mapfile -t groups <"$list"
  stop_run 5 "$mark" "${groups[@]}" 2>/dev/null
  rm -rf "$list" "$list.new" "$folder"
}
