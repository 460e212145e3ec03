# bash completion for plenwick-cli                              -*- shell-script -*-
#
# The option names come from the program's own --help, read each time, so every option the
# installed program has is completed. After an option that takes a value nothing is offered;
# anywhere else a word completes to folder names (the FOLDER to fill). The first word may also
# be a command, verify or merge-manifests: after it, the options are those of "COMMAND --help"
# and a word completes to file names (the manifests, and verify's folder).

# Reads the "  -n, --count N   text" lines of the help (of "$1 $2 --help" when a command $2 is
# given; the names, then two blanks or more before the text): prints each option name on a line
# of its own, followed by " =" for an option that takes a value (the upper-case word after the
# name).
_plenwick_cli_options() {
  local line names value
  local re='^ +((-[[:alnum:]]), )?(--[[:alnum:]][[:alnum:]-]*)( [[:upper:]][^ ]*)?(  |$)'
  while IFS= read -r line; do
    [[ $line =~ $re ]] || continue
    names="${BASH_REMATCH[2]} ${BASH_REMATCH[3]}"
    value=${BASH_REMATCH[4]:+ =}
    for line in $names; do
      printf '%s%s\n' "$line" "$value"
    done
  done < <("$1" ${2:+"$2"} --help 2>/dev/null)
}

_plenwick_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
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
      if [[ $rest == = && $prev == "$name" ]]; then
        return 0 # the value of an option: nothing to offer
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
