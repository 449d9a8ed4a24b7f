#!/usr/bin/env bash
# Fails when a file of src includes a header of a higher layer, or of a
# lower one that src/LAYERS forbids it, and names each such include.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A rank forbidden
n=0
while read -r line; do
  line=${line%%#*}
  read -r -a words <<<"$line"
  ((${#words[@]})) || continue
  folder=${words[0]}
  rank[$folder]=$n
  n=$((n + 1))
  for ((i = 1; i < ${#words[@]}; i += 2)); do
    [[ ${words[i]} == not ]] || { echo "src/LAYERS: '${words[i]}' where 'not' was due" >&2; exit 2; }
    forbidden[$folder]+=" ${words[i + 1]}"
  done
done <src/LAYERS

bad=0
for dir in src/*/; do
  folder=$(basename "$dir")
  if [[ -z ${rank[$folder]+set} ]]; then
    echo "src/$folder: not a layer of src/LAYERS" >&2
    bad=1
    continue
  fi
  while IFS=: read -r file number target; do
    to=${target%%/*}
    [[ -n ${rank[$to]+set} ]] || continue  # a header outside src
    if ((rank[$to] > rank[$folder])) || [[ " ${forbidden[$folder]:-} " == *" $to "* ]]; then
      echo "$file:$number: $folder includes $target" >&2
      bad=1
    fi
  done < <(grep -Ho -n '^#include "[^"]*"' "$dir"*.cc "$dir"*.h 2>/dev/null |
           sed 's/#include "\(.*\)"/\1/')
done
if ((bad)); then
  echo "layering check failed: see src/LAYERS" >&2
  exit 1
fi
echo "layering check: every include of src points down (src/LAYERS)"
