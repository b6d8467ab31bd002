#!/bin/sh
# A stand-in for the `codex` and `claude` command-line agents. It records how
# it was started (arguments, working directory, environment names, its
# prompt) under $HOME/agent-calls/<pid>/, then follows the instructions in
# its prompt, one per line:
#   say TEXT | warn TEXT    a line on standard output / standard error
#   raw TEXT                TEXT on standard output, no line break
#   lines N                 N numbered lines on standard output, as fast as it can
#   write PATH | delete PATH   edit a file of the working directory
#   sleep SECONDS           wait (not holding the output pipes, as a killed agent's tools would not)
#   wait PATH               wait until the file exists (at most ten minutes), for a test to say when to go on
#   background SECONDS      start a child that sleeps; its pid goes to $HOME/agent-calls/<pid>/background
#   long BYTES              one line of that many "x" (line feed not counted)
#   exit CODE               end with that status
# Other lines are ignored, as an agent ignores prose.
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
printf '%s\n' "$(basename "$0")" > "$record/name"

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
    "sleep "*) sleep "$argument" > /dev/null 2>&1 ;;
    "wait "*) waited=0; while [ ! -e "$argument" ] && [ $waited -lt 6000 ]; do sleep 0.1; waited=$((waited + 1)); done ;;
    "background "*) sleep "$argument" & echo $! > "$record/background" ;;
    "exit "*) exit "$argument" ;;
  esac
done < "$record/stdin"
exit 0
