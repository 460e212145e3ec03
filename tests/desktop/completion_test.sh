#!/usr/bin/env bash
# The shell completions of plenwick-cli. bash: the completion is sourced and its function run
# with COMP_WORDS and COMP_CWORD set as bash sets them, against the built program (and against a
# stand-in whose --help names an option plenwick-cli does not have, to show that the names come
# from --help when completing); COMPREPLY must hold the expected words. zsh: the file must parse,
# and the option specs it hands to _arguments (captured in place of zsh's own) must follow
# --help.
# Usage: completion_test.sh <plenwick-cli.bash> <_plenwick-cli> <plenwick-cli>
set -uo pipefail
export LC_ALL=C
bash_completion=$(realpath "$1")
zsh_completion=$(realpath "$2")
program=$(realpath "$3")
skip() { echo "SKIP: $*"; exit 77; }
failed=0
fail() { echo "FAIL: $*"; failed=1; }

[ -x "$program" ] || { echo "FAIL: no program at $program"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Folders to complete, and a file that must never be offered.
mkdir -p "$work/folders/alpha" "$work/folders/beta" "$work/folders/-dash"
touch "$work/folders/apple.txt"

# A program whose help names an option that plenwick-cli does not have.
stand_in=$work/stand-in
cat >"$stand_in" <<'EOF'
#!/bin/sh
printf '%s\n' 'Usage: stand-in [OPTIONS] [FOLDER]' 'Options:' \
  '  -z, --zebra N             a value' '      --quietly             no value'
EOF
chmod +x "$stand_in"

# complete <program> <expected, blank-separated, sorted> <word>...: the last word is the one
# being completed; the words are completed in the folder with alpha, beta and -dash.
complete_case() {
  local command=$1 expected=$2
  shift 2
  local got
  got=$(cd "$work/folders" && bash -c '
    source "$1"
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    function=$(complete -p plenwick-cli | sed -n "s/.*-F \([^ ]*\) .*/\1/p")
    "$function" plenwick-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"
  ' bash "$bash_completion" "$command" "$@" | sort | xargs)
  [ "$got" = "$expected" ] || fail "completing \"${*}\": got \"$got\", expected \"$expected\""
}

# An empty expectation means nothing is offered.
complete_case "$program" "--compressible --content --count" --c
complete_case "$program" "--seed --shard --size --stdout" --s
complete_case "$program" "--grow" --count 3 --g
complete_case "$program" "" --count ""   # the value of --count
complete_case "$program" "" -n ""        # the value of -n, the short name
complete_case "$program" "alpha" --json a # after an option without a value: a folder
complete_case "$program" "-dash alpha beta" --count 3 ""
complete_case "$program" "-dash" -- -     # after "--", words are folders
# The commands: offered as the first word, and their own options and files after them.
complete_case "$program" "verify" ver
complete_case "$program" "merge-manifests" me
complete_case "$program" "alpha" a                # the first word may be the folder too
complete_case "$program" "--jobs --json" verify --j
complete_case "$program" "--output" merge-manifests --ou
complete_case "$program" "" verify --jobs ""     # the value of verify's --jobs
complete_case "$program" "apple.txt" verify ap   # a manifest is a file
complete_case "$program" "apple.txt" merge-manifests --output x ap
complete_case "$program" "" --count 3 ver        # a command only as the first word
# The values of the options that take one of a fixed set of words, as the program lists them,
# after the option, its short name or "=" (which bash splits off); file names after --manifest.
complete_case "$program" "letter: letters random-bytes zero" --content ""
complete_case "$program" "letter: letters" -c l
complete_case "$program" "random-bytes" --content = r
complete_case "$program" "--content=random-bytes" --content=r
complete_case "$program" "sha256 xxh128" --hash ""
complete_case "$program" "preallocate" --allocate p
complete_case "$program" "ordinal random size" --count 3 --naming ""
complete_case "$program" "K KB KiB" -u K
complete_case "$program" "end file none" --fsync ""
complete_case "$program" "sync uring" --io ""
complete_case "$program" "apple.txt" --manifest ap
complete_case "$program" "alpha apple.txt" --manifest a # a manifest may go in a folder
complete_case "$program" "letter: letters" verify --content l
complete_case "$program" "" --seed ""           # a number: nothing to offer
# Every option the program lists words for completes to every one of them.
while IFS=$'\t' read -r names words; do
  for name in $names; do
    complete_case "$program" "$(printf '%s\n' $words | sort | xargs)" "$name" ""
  done
done < <("$program" --completion-choices)
complete_case "$stand_in" "--zebra" --z
complete_case "$stand_in" "" --zebra ""
complete_case "$stand_in" "alpha" --quietly a

# Every long option of the program's help is offered after "--": the lines that begin with the
# option's names, then two blanks or more before its text.
help_options=$("$program" --help |
  sed -nE 's/^ +(-[[:alnum:]], )?(--[[:alnum:]][[:alnum:]-]*)( [[:upper:]][^ ]*)?(  .*|$)/\2/p' |
  sort | xargs)
[ -n "$help_options" ] || fail "no option found in plenwick-cli --help"
complete_case "$program" "$help_options" --

if ! command -v zsh >/dev/null; then
  [ $failed -eq 0 ] || exit 1
  skip "bash completion passed; zsh is missing, so the zsh completion was not tried"
fi
zsh -n "$zsh_completion" || fail "zsh cannot parse $zsh_completion"

# The specs the zsh completion hands to _arguments, one a line.
specs=$(zsh -f -c '
  _call_program() { shift; eval "$@"; }
  _arguments() { print -rl -- "$@"; }
  words=("$2")
  source "$1"
' zsh "$zsh_completion" "$program")
for wanted in '(-n --count)-n+[number of files (default 1)]:N: ' \
  '(-n --count)--count=[number of files (default 1)]:N: ' \
  '--size=[the same size for every file (default 1MiB or 1 UNIT)]:SIZE: ' \
  '--json[one JSON object per file and a summary, one per line]' \
  '*:folder:_files -/'; do
  grep -qxF -- "$wanted" <<<"$specs" || fail "the zsh completion lacks \"$wanted\""
done
# The words of an option, the short name's too, and file names after --manifest.
for wanted in '^\(-c --content\)-c\+\[.*\]:KIND:\(zero letter\\: letters random-bytes\)$' \
  '^\(-c --content\)--content=\[.*\]:KIND:\(zero letter\\: letters random-bytes\)$' \
  '^--naming=\[.*\]:MODE:\(ordinal size random\)$' \
  '^--hash=\[.*\]:KIND:\(sha256 xxh128\)$' \
  '^--allocate=\[.*\]:HOW:\(write preallocate sparse reserve\)$' \
  '^--fsync=\[.*\]:WHEN:\(none end file\)$' \
  '^\(-u --unit\)--unit=\[.*\]:UNIT:\(B byte bytes K KiB KB M .* EiB EB\)$' \
  '^--manifest=\[.*\]:FILE:_files$'; do
  grep -qE -- "$wanted" <<<"$specs" || fail "the zsh completion lacks /$wanted/"
done
# Every option the program lists words for has them in its spec.
while IFS=$'\t' read -r names words; do
  grep -qF -- "${names##* }=[" <<<"$specs" || fail "zsh has no spec for ${names##* }"
  grep -F -- "${names##* }=[" <<<"$specs" | grep -qF -- ":(${words//:/\\:})" ||
    fail "zsh does not offer \"$words\" for ${names##* }"
done < <("$program" --completion-choices)
zsh_options=$(sed -nE 's/^(\([^)]*\))?(--[[:alnum:]][[:alnum:]-]*)(\[|=).*/\2/p' <<<"$specs" | sort | xargs)
[ "$zsh_options" = "$help_options" ] ||
  fail "the zsh completion offers \"$zsh_options\", the help names \"$help_options\""
stand_in_specs=$(zsh -f -c '
  _call_program() { shift; eval "$@"; }
  _arguments() { print -rl -- "$@"; }
  words=("$2")
  source "$1"
' zsh "$zsh_completion" "$stand_in")
grep -qxF -- '(-z --zebra)--zebra=[a value]:N: ' <<<"$stand_in_specs" ||
  fail "the zsh completion does not follow the help: $stand_in_specs"

# After a command, the command's options and file names.
verify_specs=$(zsh -f -c '
  _call_program() { shift; eval "$@"; }
  _arguments() { print -rl -- "$@"; }
  words=("$2" verify --j)
  CURRENT=3
  source "$1"
' zsh "$zsh_completion" "$program")
for wanted in '(-j --jobs)--jobs=[files read at once, 1 to 1024 (default  one per core)]:N: ' \
  '*:file:_files'; do
  grep -qxF -- "$wanted" <<<"$verify_specs" || fail "zsh after verify lacks \"$wanted\": $verify_specs"
done
verify_options=$("$program" verify --help |
  sed -nE 's/^ +(-[[:alnum:]], )?(--[[:alnum:]][[:alnum:]-]*)( [[:upper:]][^ ]*)?(  .*|$)/\2/p' |
  sort | xargs)
zsh_verify=$(sed -nE 's/^(\([^)]*\))?(--[[:alnum:]][[:alnum:]-]*)(\[|=).*/\2/p' <<<"$verify_specs" | sort | xargs)
[ "$zsh_verify" = "$verify_options" ] ||
  fail "zsh after verify offers \"$zsh_verify\", verify --help names \"$verify_options\""

[ $failed -eq 0 ] && echo "bash and zsh completions offer the options of --help and folders"
exit $failed
