#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what clang-format-14 makes of it
# with the root .clang-format, and names each such file. `cmake --build build
# --target format` formats them all in place.
#   tools/check-format.sh [root]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

format=$(command -v clang-format-14 || true)
if [[ -z $format ]]; then
    echo "format: clang-format-14 is missing; run tools/install-deps.sh" >&2
    exit 1
fi

files=()
while IFS= read -r -d '' file; do files+=("$file"); done < <(git ls-files -z '*.cpp' '*.h')

# One run over every file; each drifting file is named in its first warning.
drifting=()
if ! report=$("$format" --style=file --dry-run --Werror --ferror-limit=1 "${files[@]}" 2>&1); then
    mapfile -t drifting < <(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*/\1/p' <<<"$report" | uniq)
    if ((${#drifting[@]} == 0)); then
        echo "$report" >&2
        echo "format: clang-format-14 failed" >&2
        exit 1
    fi
fi

if ((${#drifting[@]} > 0)); then
    printf '%s\n' "${drifting[@]}" >&2
    echo "format: ${#drifting[@]} file(s) differ from .clang-format" \
        "(cmake --build build --target format)" >&2
    exit 1
fi
echo "format: every C++ file follows .clang-format"
