# bash completion for tonwrit-cli

_tonwrit_cli() {
  local cur prev
  cur="${COMP_WORDS[COMP_CWORD]}"
  prev="${COMP_WORDS[COMP_CWORD - 1]}"

  case "$prev" in
    --help | -h | --version | -j | --jobs | --sample-rate | --from | --to)
      return
      ;;
    -o | --output | --audio | --score | --page)
      compopt -o filenames 2>/dev/null
      local IFS=$'\n'
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
    --play-to)
      # The ports there are now, as the tool lists them.
      local IFS=$'\n'
      COMPREPLY=($(compgen -W "jack $(tonwrit-cli --list-ports 2>/dev/null | cut -d' ' -f1)" \
        -- "$cur"))
      return
      ;;
    -e | --ensemble)
      # Ensemble files are JSON; folders stay offered so that one can walk into them.
      compopt -o filenames 2>/dev/null
      local IFS=$'\n'
      COMPREPLY=($(compgen -d -- "$cur") $(compgen -f -X '!*.[Jj][Ss][Oo][Nn]' -- "$cur"))
      return
      ;;
    --soundfont)
      compopt -o filenames 2>/dev/null
      local IFS=$'\n'
      COMPREPLY=($(compgen -d -- "$cur") $(compgen -f -X '!*.[Ss][Ff]2' -- "$cur"))
      return
      ;;
  esac

  if [[ "$cur" == -* ]]; then
    COMPREPLY=($(compgen -W '-o --output -e --ensemble -j --jobs -q --quiet --json --check
      --explain --audio --sample-rate --from --to --soundfont --force --score --page --play-to
      --clock --list-ports -h --help --version' \
      -- "$cur"))
    return
  fi
  compopt -o filenames 2>/dev/null
  local IFS=$'\n'
  COMPREPLY=($(compgen -f -- "$cur"))
}

complete -F _tonwrit_cli tonwrit-cli
