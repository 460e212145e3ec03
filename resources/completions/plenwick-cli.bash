# bash completion for plenwick-cli                              -*- shell-script -*-
#
# The option names come from the program's own --help, read each time, so every option the
# installed program has is completed. The value of an option that takes one of a fixed set of
# words (--content, --hash, ...) completes to those words, as the program lists them with
# --completion-choices; the value of an option that takes a FILE completes to file names; after
# any other option that takes a value nothing is offered. Anywhere else a word completes to
# folder names (the FOLDER to fill). The first word may also be a command, verify or
# merge-manifests: after it, the options are those of "COMMAND --help" and a word completes to
# file names (the manifests, and verify's folder).

# Reads the "  -n, --count N   text" lines of the help (of "$1 $2 --help" when a command $2 is
# given; the names, then two blanks or more before the text): prints each option name on a line
# of its own, followed by " =N" for an option that takes a value (N, the upper-case word after
# the name).
_plenwick_cli_options() {
  local line names value
  local re='^ +((-[[:alnum:]]), )?(--[[:alnum:]][[:alnum:]-]*)( [[:upper:]][^ ]*)?(  |$)'
  while IFS= read -r line; do
    [[ $line =~ $re ]] || continue
    names="${BASH_REMATCH[2]} ${BASH_REMATCH[3]}"
    value=${BASH_REMATCH[4]:+ =${BASH_REMATCH[4]# }}
    for line in $names; do
      printf '%s%s\n' "$line" "$value"
    done
  done < <("$1" ${2:+"$2"} --help 2>/dev/null)
}

# Offers the value of option $2 (its value's name $3) of program $1 that starts with $4: one of
# the option's words, or a file name for a FILE.
_plenwick_cli_value() {
  local names words
  while IFS=$'\t' read -r names words; do
    [[ " $names " == *" $2 "* ]] || continue
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$4")
    [[ ${COMPREPLY[0]-} == *: ]] && compopt -o nospace 2>/dev/null
    return 0
  done < <("$1" --completion-choices 2>/dev/null)
  if [[ $3 == FILE ]]; then
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$4")
  fi
}

_plenwick_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  # "--option=value": bash splits it at "=" (COMP_WORDBREAKS), or keeps it one word.
  local value_prefix=
  if [[ $prev == = ]] && ((COMP_CWORD > 1)); then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  elif [[ $cur == --*=* ]]; then
    prev=${cur%%=*}
    cur=${cur#*=}
    value_prefix=$prev=
  fi
  local program=${COMP_WORDS[0]}
  program=${program/#\~/$HOME}
  COMPREPLY=()

  local command=
  if ((COMP_CWORD > 1)) && [[ ${COMP_WORDS[1]} == @(verify|merge-manifests) ]]; then
    command=${COMP_WORDS[1]}
  fi

  # After "--" every word is a folder (or a file, after a command).
  local i options_end=0
  for ((i = 1; i < COMP_CWORD; i++)); do
    [[ ${COMP_WORDS[i]} == -- ]] && options_end=1
  done

  if ((!options_end)); then
    local options name rest all=()
    options=$(_plenwick_cli_options "$program" "$command")
    while read -r name rest; do
      [[ -n $name ]] || continue
      if [[ $rest == =* && $prev == "$name" ]]; then
        _plenwick_cli_value "$program" "$name" "${rest#=}" "$cur"
        ((${#COMPREPLY[@]})) && COMPREPLY=("${COMPREPLY[@]/#/$value_prefix}")
        return 0
      fi
      all+=("$name")
    done <<<"$options"
    if [[ $cur == -* ]]; then
      mapfile -t COMPREPLY < <(compgen -W "${all[*]}" -- "$cur")
      return 0
    fi
  fi

  compopt -o filenames 2>/dev/null
  if [[ -n $command ]]; then
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    return 0
  fi
  mapfile -t COMPREPLY < <(compgen -d -- "$cur")
  if ((COMP_CWORD == 1)); then
    mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -W "verify merge-manifests" -- "$cur")
  fi
}

complete -F _plenwick_cli plenwick-cli
