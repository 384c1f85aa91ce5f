#!/bin/sh
# install_kit_test.sh BUILD_DIR SOURCE_DIR [CXX_FLAGS]
# Installs the build into a temporary prefix and uses it as a user would: tulvar-plot from the
# prefix's bin folder, pkg-config, and the example host of examples/host built against the
# package. The example host must write the same picture as tulvar-plot.
set -eu
build=$1
source=$2
flags=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
example=$source/examples/characteristic.json

fail() { echo "FAIL: $*" >&2; exit 1; }
run() {  # run LOG COMMAND...: the command's output goes to LOG, shown when it fails
  log=$1; shift
  "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "$*"; }
}

run "$work/install.log" cmake --install "$build" --prefix "$prefix"

# The plug-in and the PDF writer lie side by side; tulvar-plot reaches them through its link.
plugin_dir=$(dirname "$(find "$prefix" -name tulvar_plugin.so)")
for module in pdflibx86.so tulvar_gif_encoder.so tulvar_jpeg_encoder.so tulvar_tiff_encoder.so; do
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
echo "kit installed into $prefix; tulvar-plot, pkg-config and the example host work"
