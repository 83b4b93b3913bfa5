#!/bin/sh
# Installs Ravu Connect for the current user: both programs and the engine in
# one directory under ~/.local/share, the capabilities and the polkit rule
# through one pkexec call, the menu entry and its icon; then starts it.
#
#   install.sh [--from DIR] [--engine DIR] [--no-start]
#
# DIR holds ravu-connect, ravucore and ravu-connect.png (default: this
# script's directory, or build/default/bin when run from the source tree);
# ravuengine and libcronet.so come from --engine DIR, else from DIR.
# DESTDIR, when set, prefixes every path written; nothing privileged runs then,
# and the grant step to run as root once the files are in place is printed.
set -eu
# A relative name is taken from here, not searched for along the caller's CDPATH.
unset CDPATH

die() {
  echo "install.sh: $*" >&2
  exit 1
}

# Where the directory $2 leads, into `dir`, as cd $1 (-P or -L) reaches it.
# Command substitution drops trailing line breaks, so a mark ends what is
# read; a name with a line break in it is refused, as the grant step does.
abs_dir() {
  dir=$(cd "$1" -- "$2" && pwd "$1" && echo .) || die "cannot enter $2"
  dir=${dir%?.}
  case $dir in *'
'*) die "a line break in $3 is not supported: use a directory whose name has none" ;; esac
}

# Physically: pkexec runs the grant step by the path it is handed, and a link
# of the user's on the way could lead that path elsewhere once it is answered.
case $0 in *'
'*) die "a line break in the path to install.sh is not supported: run it by a path that has none" ;; esac
abs_dir -P "$(dirname -- "$0")" "the path to install.sh"
here=$dir
from="" engine="" start=1
while [ $# -gt 0 ]; do
  case $1 in
    --from) [ $# -ge 2 ] || die "--from needs a directory"; from=$2; shift 2 ;;
    --engine) [ $# -ge 2 ] || die "--engine needs a directory"; engine=$2; shift 2 ;;
    --no-start) start=0; shift ;;
    -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) die "unknown option: $1" ;;
  esac
done

if [ -z "$from" ]; then
  if [ -f "$here/../CMakeLists.txt" ] && [ -d "$here/../build/default/bin" ]; then
    from="$here/../build/default/bin"
  else
    from=$here
  fi
fi
[ -d "$from" ] || die "no such directory: $from"
abs_dir -L "$from" "the --from directory"
from=$dir
[ -n "$engine" ] || engine=$from
[ -d "$engine" ] || die "no such directory: $engine"
abs_dir -L "$engine" "the --engine directory"
engine=$dir

for program in ravu-connect ravucore; do
  [ -f "$from/$program" ] && [ -x "$from/$program" ] || die "$program not found in $from"
done
[ -f "$from/ravu-connect.png" ] || die "ravu-connect.png not found in $from"

user=$(id -un)
# The whole name: a line break must not end what is tested.
case $user in
  '' | [!abcdefghijklmnopqrstuvwxyz_]* | *[!abcdefghijklmnopqrstuvwxyz0123456789_-]*)
    die "user name not supported: $user" ;;
esac
[ -n "${HOME:-}" ] || die "HOME is not set"
data_home=${XDG_DATA_HOME:-$HOME/.local/share}
case $data_home in
  /*) ;;
  *) die "XDG_DATA_HOME must be an absolute path" ;;
esac
case $data_home in
  *'
'*) die "a data directory with a line break is not supported" ;;
esac
dest=${DESTDIR:-}
install_dir="$data_home/ravu-connect"
target="$dest$install_dir"
rules_dir=/etc/polkit-1/rules.d
apps_dir="$dest$data_home/applications"
icon_dir="$dest$data_home/icons/hicolor/256x256/apps"

if [ -L "$target" ]; then die "a symbolic link stands where the install directory goes: $target"; fi
if [ -e "$target" ] && [ ! -d "$target" ]; then die "a file stands where the install directory goes: $target"; fi

# Every directory written later must be writable now, so that nothing is
# left half-installed.
writable_or_creatable() {
  d=$1
  while [ ! -e "$d" ]; do d=$(dirname "$d"); done
  [ -d "$d" ] && [ -w "$d" ]
}
for d in "$apps_dir" "$icon_dir" "$(dirname "$target")"; do
  writable_or_creatable "$d" || die "cannot write to $d: check that your home directory is writable"
done

grant="$here/ravu-connect-grant"
[ -f "$grant" ] || die "ravu-connect-grant not found beside install.sh"
if [ -n "$dest" ]; then
  # The files go where the grant step would put them; it runs once they are
  # in place, with the installed directory as its own payload.
  stage() {
    tmp="$target/.$2.$$"
    cp -- "$1" "$tmp"
    chmod "$3" -- "$tmp"
    mv -f -- "$tmp" "$target/$2"
  }
  mkdir -p -- "$target"
  stage "$from/ravu-connect" ravu-connect 0755
  stage "$from/ravucore" ravucore 0755
  if [ -f "$engine/ravuengine" ]; then stage "$engine/ravuengine" ravuengine 0755; fi
  if [ -f "$engine/libcronet.so" ]; then stage "$engine/libcronet.so" libcronet.so 0644; fi
  stage "$here/uninstall.sh" uninstall.sh 0755
  stage "$grant" ravu-connect-grant 0755
  stage "$here/50-ravu-connect.rules.in" 50-ravu-connect.rules.in 0644
  stage /dev/null store-managed 0644
else
  # The parent of the install directory is the user's; a refusal takes back
  # what was made for it.
  made=$(dirname "$target")
  while [ ! -e "$(dirname "$made")" ]; do made=$(dirname "$made"); done
  [ -e "$made" ] && made=""
  mkdir -p -- "$(dirname "$target")"
  if command -v pkexec >/dev/null 2>&1; then
    set -- pkexec "$grant"
  elif [ "$(id -u)" -eq 0 ]; then
    set -- "$grant"
  else
    die "pkexec not found: install the pkexec package, or run ravu-connect-grant as root"
  fi
  rc=0
  "$@" install "$from" "$engine" "$target" "$user" "$rules_dir" || rc=$?
  if [ "$rc" -ne 0 ]; then
    if [ -n "$made" ]; then find "$made" -depth -type d -empty -delete 2>/dev/null || true; fi
    if [ "$rc" -eq 126 ] || [ "$rc" -eq 127 ]; then
      die "the capabilities were not granted, so Ravu Connect will not connect; run install.sh again to grant them"
    fi
    die "the privileged step failed (exit $rc); nothing was installed for the menu"
  fi
fi

mkdir -p -- "$apps_dir" "$icon_dir"
tmp="$apps_dir/.ravu-connect.desktop.$$"
sh "$here/desktop-entry.sh" "$here/ravu-connect.desktop.in" "$install_dir/ravu-connect" >"$tmp" || {
  rm -f -- "$tmp"
  die "the menu entry could not be written"
}
chmod 0644 "$tmp"
mv -f -- "$tmp" "$apps_dir/ravu-connect.desktop"
tmp="$icon_dir/.ravu-connect.png.$$"
cp -- "$from/ravu-connect.png" "$tmp"
chmod 0644 "$tmp"
mv -f -- "$tmp" "$icon_dir/ravu-connect.png"

if [ -n "$dest" ]; then
  echo "Nothing privileged runs under DESTDIR; once the files are in place, run as root:" \
    "$install_dir/ravu-connect-grant install $install_dir $install_dir $install_dir $user $rules_dir"
else
  echo "Ravu Connect installed in $target"
fi
if [ ! -f "$target/ravuengine" ]; then
  echo "ravuengine was not found in $engine: put ravuengine and libcronet.so there (or pass --engine DIR) and run install.sh again"
fi

if [ "$start" -eq 1 ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  setsid -f "$target/ravu-connect" </dev/null >/dev/null 2>&1
fi
