#!/usr/bin/env bash
# Bash completion of the command-line tools: what a few positions offer, and
# that every option a tool's --help names is offered (so the two cannot drift).
set -u
completion=$1 build=$2
if [ ! -r /usr/share/bash-completion/bash_completion ]; then
  echo "bash-completion is not installed: skipped"; exit 0
fi
source /usr/share/bash-completion/bash_completion
source "$completion"
fail=0

# complete LINE: the words offered for the last word of LINE.
complete_line() {
  local line=$1
  COMP_LINE=$line COMP_POINT=${#line}
  read -ra COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  local fn
  fn=$(complete -p "${COMP_WORDS[0]}" | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
  "$fn" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]:-}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}

check() {
  local line=$1 expected=$2 got
  got=$(complete_line "$line")
  if [ "$got" != "$expected" ]; then echo "'$line': got '$got', expected '$expected'"; fail=1; fi
}

check "zorvik-report --format " "csv json log "
check "zorvik-report --sort a" "address "
check "zorvik-report --transport fi" "file: "
check "zorvik-report --transport eth:l" "lo "   # bash breaks words at the colon
check "zorvik-capwrite --framing s" "snap "
check "zorvik-capwrite --format " "pcap pcapng "
check "zorvik-demonet --q" "--quiet "
check "zorvik-open --d" "--demo "
check "zorvik-monitor --q" "--query "
check "zorvik-monitor --transport do" "dosbox: "

for tool in zorvik-report zorvik-demonet zorvik-capwrite zorvik-open zorvik-monitor; do
  offered=" $(complete_line "$tool -")"
  for option in $("$build/$tool" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    case $offered in
      *" $option "*) ;;
      *) echo "$tool: --help names $option, completion does not offer it"; fail=1 ;;
    esac
  done
done
[ $fail -eq 0 ] && echo "completion: ok"
exit $fail
