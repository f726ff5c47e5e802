# shellcheck shell=bash
# need_packages: installs the Debian packages a script lacks, and nothing when
# it lacks none. Sourced by the CI, fuzz and bench scripts, each of which keeps
# its own list of what it needs; the caller sets -euo pipefail.
#
#   need_packages [--say FUNCTION] TEST[:PACKAGE]...
#
# TEST is what shows the package is there:
#   NAME          a program on PATH (command -v); PACKAGE defaults to NAME
#   '-f PATTERN'  a regular file matching the glob PATTERN
#   '-x PATTERN'  an executable file matching it
#   '-e PATTERN'  anything matching it
# --say names a function that is told "installing: PACKAGE..." before the
# install starts. apt-get runs through sudo when the caller is not root.
need_packages() {
  local say='' pair check package op pattern match found missing=()
  if [ "${1-}" = --say ]; then
    say=$2
    shift 2
  fi
  for pair in "$@"; do
    check=${pair%:*}
    package=${pair##*:}
    found=no
    case $check in
      -[efx]' '*)
        op=${check%% *}
        pattern=${check#* }
        while IFS= read -r match; do
          if test "$op" "$match"; then found=yes; fi
        done < <(compgen -G "$pattern" || true)
        ;;
      *)
        if command -v "$check" >/dev/null; then found=yes; fi
        ;;
    esac
    # Two tests may stand for one package (clang and clang++).
    if [ "$found" = no ] && [[ " ${missing[*]} " != *" $package "* ]]; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -gt 0 ] || return 0

  if [ -n "$say" ]; then "$say" "installing: ${missing[*]}"; fi
  local sudo=''
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}
