#!/bin/sh
# install_kit_test.sh BUILD_DIR SOURCE_DIR [CXX_FLAGS]
# Installs the build into a temporary prefix and uses it as a user would: tulvar-plot from the
# prefix's bin folder, pkg-config, the example host of examples/host built against the package,
# a C program on libtulvar built once with pkg-config and once with find_package, and the
# installed Python package. Each must write the same picture as tulvar-plot. CXX_FLAGS set (a
# sanitized build) leaves the Python package out: an interpreter cannot load a sanitized library.
set -eu
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
flags=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
example=$source/examples/characteristic.json
pump=$source/examples/pump_operating_point.json

fail() { echo "FAIL: $*" >&2; exit 1; }
run() {  # run LOG COMMAND...: the command's output goes to LOG, shown when it fails
  log=$1; shift
  "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "$*"; }
}

run "$work/install.log" cmake --install "$build" --prefix "$prefix"

# The plug-in and the PDF writer lie side by side; tulvar-plot reaches them through its link.
plugin_dir=$(dirname "$(find "$prefix" -name tulvar_plugin.so)")
for module in pdflibx86.so libtulvar_platform.so tulvar_text_layout.so tulvar_gif_encoder.so tulvar_jpeg_encoder.so tulvar_tiff_encoder.so; do
  [ -f "$plugin_dir/$module" ] || fail "$module is not beside the plug-in in $plugin_dir"
done
[ -L "$prefix/bin/tulvar-plot" ] || fail "bin/tulvar-plot is not a link"
for format in png pdf gif jpeg tiff; do
  path=$("$prefix/bin/tulvar-plot" "$example" -o "$work/plot" --format "$format") || fail "installed tulvar-plot, $format"
  [ "$path" = "$work/plot.$format" ] && [ -s "$path" ] || fail "installed tulvar-plot wrote '$path' for $format"
done

# pkg-config: the headers are where --cflags says, the plug-in where its variable says.
pc_dir=$(dirname "$(find "$prefix" -name tulvar.pc)")
export PKG_CONFIG_PATH="$pc_dir"
include=$(pkg-config --cflags tulvar | sed -e 's/^-I//' -e 's/ *$//')
[ -f "$include/plugin/host_interfaces.h" ] && [ -f "$include/plugin/dynamic_interface.h" ] ||
  fail "no host-boundary headers under '$include'"
[ "$(realpath "$(pkg-config --variable=plugin tulvar)")" = "$(realpath "$plugin_dir/tulvar_plugin.so")" ] ||
  fail "pkg-config's plug-in is not the installed one"

# The example host, out of tree, found through find_package(tulvar) alone.
run "$work/configure.log" cmake -S "$source/examples/host" -B "$work/host" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags"
run "$work/build.log" cmake --build "$work/host"
"$work/host/example-host" "$example" "$work/host-chart" >"$work/host.out" || fail "example-host"
[ "$(head -n 1 "$work/host.out")" = "$work/host-chart.png" ] || fail "example-host printed $(head -n 1 "$work/host.out")"
grep -q '^LEFT [0-9]' "$work/host.out" && grep -q '^CHART_MAX_X [0-9]' "$work/host.out" ||
  fail "example-host printed no results: $(cat "$work/host.out")"
cmp "$work/host-chart.png" "$work/plot.png" || fail "example-host and tulvar-plot drew different pictures"

# libtulvar from C: the installed library finds the installed plug-in by itself.
"$prefix/bin/tulvar-plot" "$pump" -o "$work/pump-plot" >/dev/null || fail "installed tulvar-plot, pump chart"
program=$source/tests/install/c_program
# shellcheck disable=SC2046 # pkg-config's flags are words
run "$work/cc.log" cc $flags $(pkg-config --cflags tulvar) "$program/render_chart.c" -o "$work/render-chart-pc" \
  $(pkg-config --libs tulvar)
run "$work/c-configure.log" cmake -S "$program" -B "$work/c-program" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags"
run "$work/c-build.log" cmake --build "$work/c-program"
for built in "$work/render-chart-pc" "$work/c-program/render-chart"; do
  name=$(basename "$built")
  path=$(env -u LD_LIBRARY_PATH "$built" "$pump" "$work/pump-$name") || fail "$built"
  [ "$path" = "$work/pump-$name.png" ] || fail "$built printed '$path'"
  cmp "$path" "$work/pump-plot.png" || fail "$built and tulvar-plot drew different pictures"
done

# The Python package from the installed site-packages, with no hint of where the library lies.
if [ -z "$flags" ]; then
  site=$(dirname "$(find "$prefix" -path '*/tulvar/__init__.py')")
  site=$(dirname "$site")
  path=$(cd "$work" && env -u TULVAR_LIBRARY -u LD_LIBRARY_PATH PYTHONPATH="$site" /usr/bin/python3 -c '
import json, sys, tulvar
print(tulvar.render(json.load(open(sys.argv[1])), sys.argv[2]).path)' "$pump" "$work/pump-python") ||
    fail "the installed Python package"
  [ "$path" = "$work/pump-python.png" ] || fail "the installed Python package wrote '$path'"
  cmp "$path" "$work/pump-plot.png" || fail "the installed Python package and tulvar-plot drew different pictures"
  python="the Python package, "
else
  python=""
  echo "skipped: the installed Python package (an interpreter cannot load a sanitized library)"
fi
echo "kit installed into $prefix; tulvar-plot, pkg-config, the example host, ${python}C with pkg-config and find_package work"
