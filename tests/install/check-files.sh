#!/usr/bin/env bash
# Installs the build into a fresh prefix and runs the installed voreldesk-cli (on its virtual
# board) as root and as an unprivileged user, to see which settings file each reads and which
# serial-number database each writes: the first settings file found, whoever runs the program,
# and one database for everyone, never a second one of a user's own. Run by another user than
# root it checks what that user sees.
#
# Usage: check-files.sh BUILD_DIR
set -euo pipefail

build_dir="$1"
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
chmod 755 "$root"
prefix="$root/prefix"
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
bin="$prefix/bin"
system="$root/xdg/VorelDesk" # the system's configuration folder
shared="$root/bench"         # a folder every user of the bench may write
mkdir -p "$system" "$shared"
chmod 777 "$shared"
# Shared databases are set up writable for the bench; the program keeps their permissions.
for database in bench system; do
    : >"$shared/$database.INI"
    chmod 666 "$shared/$database.INI"
done

status=0
fail() {
    echo "FAIL: $*"
    status=1
}

if [ "$(id -u)" -eq 0 ]; then users=(root nobody); else users=("$(id -un)"); fi
for user in "${users[@]}"; do
    mkdir -p "$root/home-$user"
    chmod 777 "$root/home-$user"
done
user_settings() { echo "$root/home-$1/VorelDesk/VorelController1.INI"; }

# Runs voreldesk-cli --simulate --quiet serial assign as a user; its output in $out, its exit
# code in $code.
assign() {
    local user="$1"
    local run=(env -i PATH=/usr/bin:/bin HOME="$root/home-$user" XDG_CONFIG_HOME="$root/home-$user"
        XDG_CONFIG_DIRS="$root/xdg" "$bin/voreldesk-cli" --simulate --quiet serial assign)
    if [ "$user" = nobody ]; then run=(setpriv --reuid=65534 --regid=65534 --clear-groups "${run[@]}"); fi
    code=0
    out="$("${run[@]}" 2>&1)" || code=$?
}
settings() { # file, then the value of "Serial Number Database" (none: no such line)
    mkdir -p "$(dirname "$1")"
    {
        echo '[Setup]'
        [ -z "${2:-}" ] || echo "Serial Number Database=$2"
    } >"$1"
    chmod 644 "$1"
}
no_stray_database() {
    for user in "${users[@]}"; do
        [ ! -e "$root/home-$user/VorelDesk/SerialNumberList.INI" ] ||
            fail "$1: $user got a database of its own"
    done
}

# 1. Settings beside the program name the database: every user reads them and shares it.
settings "$bin/VorelController1.INI" "$shared/bench.INI"
next=90001
for user in "${users[@]}"; do
    assign "$user"
    [ "$code" -eq 0 ] && [ "$out" = "MM0$next" ] ||
        fail "beside the program, $user: exit $code, '$out' (expected MM0$next)"
    next=$((next + 1))
done
grep -q "^Next=$next\$" "$shared/bench.INI" || fail "the shared database does not hold Next=$next"
[ ! -e "$bin/SerialNumberList.INI" ] || fail "a database beside the program as well"
no_stray_database "settings beside the program"

# 2. No settings beside the program: the user's file before the system's.
rm "$bin/VorelController1.INI"
settings "$system/VorelController1.INI" "$shared/system.INI"
for user in "${users[@]}"; do
    settings "$(user_settings "$user")" "$shared/$user.INI"
    assign "$user"
    [ "$code" -eq 0 ] && [ -e "$shared/$user.INI" ] || fail "$user's own settings were not read: $out"
    rm "$(user_settings "$user")"
    assign "$user"
    [ "$code" -eq 0 ] || fail "the system's settings, $user: exit $code, $out"
done
grep -q "^Next=$((90001 + ${#users[@]}))\$" "$shared/system.INI" ||
    fail "not every user took the system's database"
no_stray_database "settings in the configuration folders"

# 3. No database named: it lies beside the program. An unprivileged user may not write there,
# so the number is refused with the path and the setting; root may, and creates it.
settings "$system/VorelController1.INI"
if [ "$(id -u)" -eq 0 ]; then
    assign nobody
    [ "$code" -eq 74 ] || fail "nobody, unwritable database: exit $code"
    [[ "$out" == *"Unable to write to $bin/SerialNumberList.INI."* ]] || fail "the path is not named: $out"
    [[ "$out" == *'"Serial Number Database" in [Setup] of '"$system/VorelController1.INI"* ]] ||
        fail "the setting is not named: $out"
    [ ! -e "$bin/SerialNumberList.INI" ] || fail "nobody created the database"
    assign root
    [ "$code" -eq 0 ] && [ "$out" = MM090001 ] || fail "root beside the program: exit $code, $out"
    assign nobody
    [ "$code" -eq 74 ] || fail "nobody, root's database: exit $code, $out"
    grep -q '^Next=90002$' "$bin/SerialNumberList.INI" || fail "root's database changed"
    no_stray_database "database beside the program"
fi

# 4. A bench's database shared through a group: two users of the group "bench" (IDs of their own,
# 61001 and 61002 in group 61000), the file root:bench 664 in a folder root:bench 775. Each
# assignment replaces the file; it stays root's (the writer may not give it away, so it is the
# writer's then), keeps its group and mode, and the other user can take the next number.
if [ "$(id -u)" -eq 0 ]; then
    group="$root/group-bench"
    mkdir -p "$group"
    chown root:61000 "$group"
    chmod 775 "$group"
    : >"$group/SerialNumberList.INI"
    chown root:61000 "$group/SerialNumberList.INI"
    chmod 664 "$group/SerialNumberList.INI"
    settings "$system/VorelController1.INI" "$group/SerialNumberList.INI"
    next=90001
    for member in 61001 61002 61001; do
        mkdir -p "$root/home-$member"
        chown "$member:$member" "$root/home-$member"
        code=0
        out="$(setpriv --reuid="$member" --regid="$member" --groups=61000 \
            env -i PATH=/usr/bin:/bin HOME="$root/home-$member" XDG_CONFIG_HOME="$root/home-$member" \
            XDG_CONFIG_DIRS="$root/xdg" "$bin/voreldesk-cli" --simulate --quiet serial assign 2>&1)" ||
            code=$?
        [ "$code" -eq 0 ] && [ "$out" = "MM0$next" ] ||
            fail "group bench, user $member: exit $code, '$out' (expected MM0$next)"
        next=$((next + 1))
        rights="$(stat -c '%g %a' "$group/SerialNumberList.INI")"
        [ "$rights" = "61000 664" ] ||
            fail "after user $member's number the database is group and mode '$rights', not '61000 664'"
    done
fi

[ "$status" -eq 0 ] && echo "every user reads the same settings and shares one database (${users[*]})"
exit "$status"
