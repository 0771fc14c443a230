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
