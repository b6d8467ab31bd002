#!/bin/sh
# A stand-in for the `codex` and `claude` command-line agents. It records how
# it was started (arguments, working directory, environment names, its
# prompt) under $HOME/agent-calls/<pid>/, then follows the instructions in
# its prompt, one per line:
#   say TEXT | warn TEXT    a line on standard output / standard error
#   raw TEXT                TEXT on standard output, no line break
#   lines N                 N numbered lines on standard output, as fast as it can
#   write PATH | delete PATH   edit a file of the working directory
#   fifo PATH               make a FIFO at PATH
#   sleep SECONDS           wait (not holding the output pipes, as a killed agent's tools would not)
#   wait PATH               wait until the file exists (at most ten minutes), for a test to say when to go on
#   background SECONDS      start a child that sleeps; its pid goes to $HOME/agent-calls/<pid>/background
#   long BYTES              one line of that many "x" (line feed not counted)
#   exit CODE               end with that status
#   report TEXT             the final report: Codex writes TEXT to the file --output-last-message names,
#                           Claude prints its stream-json terminal result event with TEXT as the result
#   outcome SUBTYPE         the subtype of Claude's terminal result ("success" unless given)
#   commit MESSAGE          commits every change of the working directory
#   config KEY VALUE        sets a key of the working directory's git configuration
#   append PATH TEXT        adds TEXT as a line to a file of the working directory
# Other lines are ignored, as an agent ignores prose. A prompt that is all
# prose (a soul's) can be answered too: the lines of $HOME/agent-script, when
# that file exists, are followed after the prompt's own.
# "--version" and the help commands answer at once, as a current CLI would,
# listing the non-interactive options and the model aliases it accepts.
case "$*" in
  --version) printf '%s 9.9.9 (stand-in)\n' "$(basename "$0")"; exit 0 ;;
  "exec --help") printf '%s\n' "--ignore-user-config --ignore-rules --ephemeral --disable --sandbox --json"; exit 0 ;;
  --help) printf '%s\n' "--safe-mode --restricted --permission-prompts --permission-mode --strict-mcp-config" \
      "--settings --no-session-persistence" "--model <model>  an alias such as 'sonnet' or 'opus' or 'haiku'"; exit 0 ;;
esac
record="$HOME/agent-calls/$$"
mkdir -p "$record"
for argument in "$@"; do printf '%s\n' "$argument"; done > "$record/argv"
pwd > "$record/cwd"
env | sed -n 's/^\([A-Za-z_][A-Za-z0-9_]*\)=.*/\1/p' | sort > "$record/env-names"
for name in PATH NO_COLOR FORCE_COLOR OPENAI_API_KEY ANTHROPIC_API_KEY; do
  eval "value=\${$name-}"
  [ -n "$value" ] && printf '%s\n' "$value" > "$record/env-$name"
done
cat > "$record/stdin"
[ -f "$HOME/agent-script" ] && { printf '\n'; cat "$HOME/agent-script"; } >> "$record/stdin"
printf '%s\n' "$(basename "$0")" > "$record/name"

last_message=
previous=
for argument in "$@"; do
  [ "$previous" = --output-last-message ] && last_message=$argument
  previous=$argument
done
subtype=success
json_text() { printf '%s' "$1" | sed -e 's/\\/\\\\/g' -e 's/"/\\"/g'; }

while IFS= read -r instruction || [ -n "$instruction" ]; do
  argument=${instruction#* }
  case $instruction in
    "say "*) printf '%s\n' "$argument" ;;
    "warn "*) printf '%s\n' "$argument" >&2 ;;
    "raw "*) printf '%s' "$argument" ;;
    "lines "*) seq -f "line %g of the agent's output" "$argument" ;;
    "long "*) head -c "$argument" /dev/zero | tr '\0' x; printf '\n' ;;
    "write "*) printf 'written by the agent\n' > "$argument" ;;
    "delete "*) rm -f -- "$argument" ;;
    "fifo "*) mkfifo -- "$argument" ;;
    "sleep "*) sleep "$argument" > /dev/null 2>&1 ;;
    "wait "*) waited=0; while [ ! -e "$argument" ] && [ $waited -lt 6000 ]; do sleep 0.1; waited=$((waited + 1)); done ;;
    "background "*) sleep "$argument" & echo $! > "$record/background" ;;
    "exit "*) exit "$argument" ;;
    "outcome "*) subtype=$argument ;;
    "report "*)
      if [ "$(basename "$0")" = claude ]; then
        case $subtype in error*) is_error=true ;; *) is_error=false ;; esac
        printf '{"type":"result","subtype":"%s","is_error":%s,"result":"%s"}\n' \
          "$subtype" "$is_error" "$(json_text "$argument")"
      elif [ -n "$last_message" ]; then
        printf '%s\n' "$argument" > "$last_message"
      fi ;;
    "commit "*) git add -A > /dev/null && git commit -q -m "$argument" > /dev/null ;;
    "config "*) git config "${argument%% *}" "${argument#* }" ;;
    "append "*) printf '%s\n' "${argument#* }" >> "${argument%% *}" ;;
  esac
done < "$record/stdin"
exit 0
