#!/bin/sh
# Removes Ravu Connect for the current user: the install directory and the
# polkit rule (one pkexec call), then the menu entry and the icon. The data
# directory with the account number stays. Where it finds nothing of the
# user's it says so, and asks for no password. DESTDIR as for install.sh:
# nothing privileged runs then, and for a staged directory of root's the grant
# step to run as root is printed.
set -eu
# A relative name is taken from here, not searched for along the caller's CDPATH.
unset CDPATH

die() {
  echo "uninstall.sh: $*" >&2
  exit 1
}

# Whether no one but root can change what stands at the path FILE: FILE and
# every directory from it up to / root's, writable by no one else but for a
# sticky directory (as /tmp), where no one else can move what is root's. GNU
# ls marks an ACL with a + after the mode.
roots_alone_up() {
  up=$1
  [ -f "$up" ] || return 1
  while :; do
    case $(LC_ALL=C ls -ld -- "$up") in ??????????+*) return 1 ;; esac
    [ ! -L "$up" ] && [ "$(stat -c %u -- "$up")" = 0 ] || return 1
    up_mode=0$(stat -c %a -- "$up")
    [ $((up_mode & 022)) -eq 0 ] || { [ -d "$up" ] && [ $((up_mode & 01000)) -ne 0 ]; } || return 1
    [ "$up" != / ] || return 0
    up=$(dirname -- "$up")
  done
}

# Physically, as install.sh does: pkexec runs the step by this path. Whole:
# command substitution drops trailing line breaks, so a mark ends it.
case $0 in *'
'*) die "a line break in the path to uninstall.sh is not supported: run it by a path that has none" ;; esac
here=$(cd -P -- "$(dirname -- "$0")" && pwd -P && echo .)
here=${here%?.}
case $here in *'
'*) die "a line break in the path to uninstall.sh is not supported: run it from a directory whose name has none" ;; esac
user=$(id -un)
# The whole name: a line break must not end what is tested.
case $user in
  '' | [!abcdefghijklmnopqrstuvwxyz_]* | *[!abcdefghijklmnopqrstuvwxyz0123456789_-]*)
    die "user name not supported: $user" ;;
esac
[ -n "${HOME:-}" ] || die "HOME is not set"
data_home=${XDG_DATA_HOME:-$HOME/.local/share}
dest=${DESTDIR:-}
install_dir="$data_home/ravu-connect"
target="$dest$install_dir"
rules_dir=/etc/polkit-1/rules.d
rule="$rules_dir/50-ravu-connect-$user.rules"
entry="$dest$data_home/applications/ravu-connect.desktop"
icon="$dest$data_home/icons/hicolor/256x256/apps/ravu-connect.png"

removed=0 left=0
if [ -L "$target" ]; then die "a symbolic link stands where the install directory was: $target"; fi
if [ -n "$dest" ]; then
  if [ -e "$target" ] && [ "$(stat -c %u -- "$target")" = "$(id -u)" ]; then
    rm -rf -- "$target"
    removed=1
  elif [ -e "$target" ]; then
    echo "Nothing privileged runs under DESTDIR; run as root:" \
      "$install_dir/ravu-connect-grant remove $install_dir $user $rules_dir"
    left=1
  fi
elif [ -e "$target" ] || [ -e "$rule" ]; then
  # The step beside this script. An installed copy stands in the user's own
  # directories, which they can rearrange while pkexec waits: it hands over
  # the copy it was installed from, as root recorded it, while that copy
  # still stands where only root can change it.
  grant="$here/ravu-connect-grant"
  origin=""
  if [ -f "$here/grant-origin" ] && [ ! -L "$here/grant-origin" ] && [ "$(stat -c %u -- "$here/grant-origin")" = 0 ]; then
    origin=$(cat -- "$here/grant-origin")
  fi
  case $origin in
    /*'
'*) ;;
    /*) if roots_alone_up "$origin/ravu-connect-grant"; then grant="$origin/ravu-connect-grant"; fi ;;
  esac
  [ -f "$grant" ] || die "ravu-connect-grant not found"
  if command -v pkexec >/dev/null 2>&1; then
    set -- pkexec "$grant"
  elif [ "$(id -u)" -eq 0 ]; then
    set -- "$grant"
  else
    die "pkexec not found: install the pkexec package, or run ravu-connect-grant as root"
  fi
  rc=0
  "$@" remove "$target" "$user" "$rules_dir" || rc=$?
  [ "$rc" -eq 0 ] || die "the privileged step failed (exit $rc); Ravu Connect is still installed"
  removed=1
fi
for f in "$entry" "$icon"; do
  if [ -e "$f" ]; then rm -f -- "$f"; removed=1; fi
done
if [ "$removed" -eq 1 ] && [ "$left" -eq 0 ]; then
  echo "Ravu Connect removed. Your account and settings stay in ${APPDATA:-$HOME/.config}/Ravu Connect"
elif [ "$removed" -eq 0 ] && [ "$left" -eq 0 ]; then
  echo "Nothing of Ravu Connect is installed for $user in $dest$data_home."
  echo "A system install, made with make install, is removed with make uninstall in the source tree it was installed from."
fi
