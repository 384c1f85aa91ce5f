#!/usr/bin/env bash
# Installs what is missing, builds, and then does one job:
#   scripts/setup.sh            install and build (build/), print the paths of tulvar-plot and the modules
#   scripts/setup.sh example    ... then render every bundled example in every format and print the paths
#   scripts/setup.sh test       ... then run every test, also in a sanitizer build (build-asan/), the
#                               threaded requests under ThreadSanitizer (build-tsan/) and the fuzz targets
#   scripts/setup.sh bench      ... with the programs the benchmarks compare against (gnuplot,
#                               matplotlib); then run bench/compare.py (see bench/README.md)
set -euo pipefail
cd "$(dirname "$0")/.."

job=${1:-build}
case "$job" in build|example|test|bench) ;; *) echo "usage: $0 [build|example|test|bench]" >&2; exit 1 ;; esac

# What building the plug-in, pdflibx86.so and tulvar-plot and rendering with them need.
build_packages=(
  g++ cmake ninja-build pkg-config
  libgsl-dev libcairo2-dev libpixman-1-dev libpango1.0-dev libharfbuzz-dev libfreetype-dev libfontconfig-dev
  libpng-dev libdeflate-dev zlib1g-dev libjpeg62-turbo-dev libtiff-dev libgif-dev libimagequant-dev nlohmann-json3-dev
  fonts-liberation2 fonts-dejavu-core
)
# The tests: their framework, the independent readers of the written files, a comma-decimal
# locale, clang for the fuzz targets, and llvm for the llvm-symbolizer that names the frames of
# sanitizer reports (clang brings it only under a versioned name, which the sanitizers do not look for).
test_packages=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev locales
  poppler-utils qpdf libwmf-bin fonts-urw-base35 emf2svg librsvg2-bin
  clang libclang-rt-14-dev llvm
  python3 python3-pytest python3-dask python3-distributed
)
# The side-by-side benchmark: the stage benchmarks and the programs it compares against.
bench_packages=(libbenchmark-dev gnuplot-nox python3-matplotlib time python3-dask python3-distributed)

packages=("${build_packages[@]}")
case "$job" in
  test) packages+=("${test_packages[@]}") ;;
  bench) packages+=("${bench_packages[@]}") ;;
esac

# Everything the steps print goes here; the script itself prints only what a job produced.
mkdir -p build
log=$PWD/build/setup.log
: >"$log"
step() {  # step WHAT COMMAND...: runs the command into the log, and on failure says where to look
  local what=$1; shift
  if ! "$@" >>"$log" 2>&1; then
    echo "$0: $what failed; its output is in $log" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=; [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "installing ${#missing[@]} Debian packages: ${missing[*]}" >&2
  step "apt-get update" $sudo apt-get update -qq
  step "installing the packages" $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

jobs=${JOBS:-$(nproc)}  # JOBS=4 on a shared machine
build() {  # build DIR [cmake options...]
  local dir=$1; shift
  step "configuring $dir" cmake -S . -B "$dir" -G Ninja "$@"
  step "building $dir" cmake --build "$dir" -j "$jobs"
}

case "$job" in
  build|example) build build -DCMAKE_BUILD_TYPE=Release -DTULVAR_TESTS=OFF -DTULVAR_BENCH=OFF ;;
  test) build build -DCMAKE_BUILD_TYPE=Release -DTULVAR_TESTS=ON -DTULVAR_BENCH=ON ;;
  bench) build build -DCMAKE_BUILD_TYPE=Release -DTULVAR_TESTS=OFF -DTULVAR_BENCH=ON ;;
esac

case "$job" in
  build)
    printf '%s\n' build/bin/tulvar-plot build/bin/tulvar_plugin.so build/bin/libtulvar_platform.so build/bin/pdflibx86.so
    ;;
  example)
    # Every example in every format, one written path a line. A format whose export fails says
    # so in one line on standard error and the job goes on; it fails only when nothing at all
    # was written.
    mkdir -p out
    written=0
    errors=$(mktemp)
    trap 'rm -f "$errors"' EXIT
    for description in examples/*.json; do
      name=$(basename "$description" .json)
      for format in png jpeg gif tiff bmp emf emf+ wmf pdf svg; do
        base="out/$name"
        [ "$format" = "emf+" ] && base="out/${name}_dual"  # both metafiles end in .emf
        if path=$(build/bin/tulvar-plot "$description" -o "$base" --format "$format" 2>"$errors"); then
          echo "$path"
          written=$((written + 1))
        else
          reason=$(sed -e 's/^tulvar-plot: //' "$errors" | head -n 1)
          echo "$name $format: not written (${reason:-no reason given})" >&2
        fi
      done
    done
    if [ "$written" -eq 0 ]; then
      echo "no file was written" >&2
      exit 1
    fi
    ;;
  bench)
    echo "built; now run: bench/compare.py (a few minutes), or build/bin/tulvar_bench for the stages"
    ;;
  test)
    # Tests check number formatting under a locale whose decimal separator is a comma.
    if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
      sudo=; [ "$(id -u)" -eq 0 ] || sudo=sudo
      $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "note: could not generate de_DE.UTF-8; locale tests will skip"
    fi
    ctest --test-dir build --output-on-failure -j "$jobs" -LE long
    # The one long test with a fixed amount of work: random charts against libpng's file sizes.
    ctest --test-dir build --output-on-failure -R '^encoders\.png_size_soak$'
    build build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTULVAR_SANITIZE=ON
    # Tests that set no suppressions of their own still get the ones for leaks outside our code.
    # The interception of __tls_get_addr stays off: see TULVAR_ASAN_OPTIONS in CMakeLists.txt.
    ASAN_OPTIONS="intercept_tls_get_addr=0" LSAN_OPTIONS="suppressions=$PWD/tests/platform/lsan.supp" \
      ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE long
    # Requests on many threads under ThreadSanitizer: only the two modules, that test and the PDF
    # fonts' shared caches are built.
    step "configuring build-tsan" cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTULVAR_TSAN=ON
    step "building build-tsan" cmake --build build-tsan -j "$jobs" --target tulvar_threads_tests tulvar_pdf_fonts_tests
    ctest --test-dir build-tsan --output-on-failure -j "$jobs" -LE long
    # Fuzzing needs clang's libFuzzer; each fuzz test runs for a fixed, short time, side by side.
    step "configuring build-fuzz" cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
    step "building build-fuzz" cmake --build build-fuzz -j "$jobs"
    ctest --test-dir build-fuzz --output-on-failure -j "$jobs" -L long
    ;;
esac
