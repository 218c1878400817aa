#!/bin/bash
# SPDX-License-Identifier: MIT
# Completes lines of lattice-run as bash does on Tab, with the given
# completion file and runner, and compares each with what Tab must offer.
# Usage: tests/completion.sh COMPLETION_FILE LATTICE_RUN
# Exits 77 (skipped) where bash-completion is not installed.
set -u
completion=$1
runner=$2
if [[ ! -r /usr/share/bash-completion/bash_completion ]]; then
  echo "completion: SKIPPED: bash-completion is not installed (Debian: bash-completion)"
  exit 77
fi
. /usr/share/bash-completion/bash_completion
. "$completion"
# compopt only works while readline completes; its options do not change
# what is offered.
compopt() { :; }

# Splits the line into words as bash does before it calls the completion:
# at blanks, and around the runs of '=' and ':' (COMP_WORDBREAKS).
complete_line() {
  # The runner stands for the command's name, in the line as in the words.
  local line=$runner${1#lattice-run} word
  COMP_LINE=$line
  COMP_POINT=${#COMP_LINE}
  COMP_WORDS=()
  for word in $line; do
    while read -r piece; do COMP_WORDS+=("$piece"); done < <(grep -oE '[=:]+|[^=:]+' <<<"$word")
  done
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  local cur=${COMP_WORDS[COMP_CWORD]}
  # The word readline replaces: after the last '=' or ':'.
  [[ $cur == "=" || $cur == ":" ]] && cur=""
  COMPREPLY=()
  _lattice_run "$runner" "$cur" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

failures=0
expect() {
  local line=$1 expected got
  expected=$(printf '%s\n' $2 | sort | tr '\n' ' ' | sed 's/ $//')
  got=$(complete_line "$line")
  if [[ $got != "$expected" ]]; then
    echo "completion: '$line<Tab>' offers '$got', not '$expected'"
    failures=$((failures + 1))
  fi
}
# The same where what Tab offers need only include the word.
offers() {
  local got
  got=$(complete_line "$1")
  if [[ " $got " != *" $2 "* ]]; then
    echo "completion: '$1<Tab>' offers '$got', without '$2'"
    failures=$((failures + 1))
  fi
}

programs="$("$runner" --list | tr '\n' ' ')merge"
# Line typed, then what Tab offers (in any order).
expect "lattice-run " "$programs"
expect "lattice-run coord" "coordgame-a coordgame-b coordgame-c"
expect "lattice-run coordgame-a --sum" "--summary"
expect "lattice-run coordgame-a --summary s.csv --pn" "--png"
expect "lattice-run coordgame-a --summary s.csv --un" "--until"
expect "lattice-run coordgame-a --summary s.csv --cen" "--census"
expect "lattice-run coordgame-a --re" "--replicates --record-every --resume"
expect "lattice-run coordgame-a --set " "L= K= S= T= R= P= start="
expect "lattice-run --seed 5 potts-cyclic --set " "L= K= cyclic= start="
expect "lattice-run coordgame-a --set start=" "own all:D all:C random: point: disc: stripe: file:"
expect "lattice-run coordgame-a --set start=all:" "D C"
expect "lattice-run paircoord4 --set start=all:" "1 2 3 4"
expect "lattice-run hawkdove-logit --set start=r" "random:"
expect "lattice-run hawkdove-logit --set start=d" "disc:"
expect "lattice-run coordgame-a --set K=" ""
expect "lattice-run coordgame-a --until " "uniform frozen"
expect "lattice-run coordgame-c --set K=0.1:1:0.1 --plot c.png --plot-y bi" "binder"
expect "lattice-run hawkdove-logit --plot c.png --plot-y " \
  "$("$runner" hawkdove-logit --complete plot-y | tr '\n' ' ')"
expect "lattice-run hawkdove-logit --plot-y ha" "hawk"
expect "lattice-run coordgame-a --sweeps " ""
expect "lattice-run merge --s" "--summary"
# Every option of --help, wherever it is typed.
while read -r option; do
  offers "lattice-run coordgame-a $option" "$option"
  offers "lattice-run coordgame-a --summary s.csv --set K=1 $option" "$option"
done < <("$runner" --help | grep -oE '^  (-h, )?--[a-z-]+' | sed 's/^ *-h, //; s/^ *//')

# A file's value completes file names, a folder's folder names.
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
mkdir "$folder/shots"
touch "$folder/table.csv"
cd "$folder"
expect "lattice-run coordgame-a --table ta" "table.csv"
expect "lattice-run coordgame-a --snapshots " "shots"

if ((failures)); then
  echo "completion: $failures lines completed wrongly"
  exit 1
fi
echo "completion: every line completed as expected"
