#!/usr/bin/env bash
# Renders every description of examples/ to docs/gallery/NAME.png, the pictures the README shows.
#   docs/gallery/render.sh [TULVAR-PLOT]     (default: build/bin/tulvar-plot)
set -euo pipefail
cd "$(dirname "$0")/../.."

plot=${1:-build/bin/tulvar-plot}
if [ ! -x "$plot" ]; then
  echo "no tulvar-plot at $plot: build first (scripts/setup.sh) or give its path" >&2
  exit 1
fi

for description in examples/*.json; do
  name=$(basename "$description" .json)
  "$plot" "$description" -o "docs/gallery/$name" --format png
done
