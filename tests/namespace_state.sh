#!/bin/bash
# Fails when the podwright program holds mutable state at namespace scope
# that is not listed below: a run's state lives in values its mode owns and
# passes down, so a new global (or a static at namespace scope) is a fault
# to fix, not a line to add here. What may stay is listed in CONTRIBUTING.md
# ("State that belongs to no run"), and here, one demangled name a line.
#
#   tests/namespace_state.sh build/podwright
#
# Mutable data is what the linker put into .data, .bss, .tdata or .tbss;
# constant tables (.rodata, .data.rel.ro) and guard variables of the
# function-local statics below are not state.
set -euo pipefail

program=${1:?usage: namespace_state.sh path/to/podwright}
if ! command -v objdump >/dev/null; then
  echo "objdump (binutils) not found: skipped"
  exit 77
fi

allowed=$(cat <<'LIST'
podwright::(anonymous namespace)::bounce_buffer()::bounce
podwright::(anonymous namespace)::check_messages()::buffer
podwright::(anonymous namespace)::has_ssse3()::has
podwright::(anonymous namespace)::report()::buffer
podwright::reused_file_buffer(unsigned long)::buffer
podwright::reused_file_buffer(unsigned long)::capacity
podwright::(anonymous namespace)::previous_actions
podwright::(anonymous namespace)::slots
podwright::(anonymous namespace)::slots_held
LIST
)

# objdump -t: address, flags, section, size, name (which may hold spaces).
found=$(objdump -t -C "$program" |
  awk '$0 ~ /[ \t]\.(data|bss|tdata|tbss)[ \t]/ {
         sub(/^.*[ \t]\.(data|bss|tdata|tbss)[ \t]+[0-9a-f]+[ \t]+/, "")
         print
       }' |
  grep '^podwright::' | sort -u || true)

if [ -z "$found" ]; then
  echo "no podwright symbols in the data sections of $program: is it stripped?"
  exit 1
fi

unexpected=$(comm -23 <(printf '%s\n' "$found") <(printf '%s\n' "$allowed" | sort -u))
if [ -n "$unexpected" ]; then
  echo "mutable state at namespace scope in $program that no run owns:"
  printf '%s\n' "$unexpected" | sed 's/^/  /'
  echo "pass it down in a value (see CONTRIBUTING.md, \"State that belongs to no run\")"
  exit 1
fi
echo "mutable state: only the $(printf '%s\n' "$found" | wc -l) listed names"
