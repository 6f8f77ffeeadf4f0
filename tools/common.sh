# Sourced by test.sh and the scripts under tools/: one way to stop on an
# interrupt and one way to run a noisy step into a log.
#
# A script sets `script` to its name before it sources this file, and may set
# `interrupt_summary` to a function that prints what it had done so far.
# SIGINT or SIGTERM then ends every process the script started (its whole
# tree, and the process groups that `quietly` and `in_group` made), prints the
# summary and "NAME: interrupted" and exits with 130.
# shellcheck shell=bash

: "${script:=${0##*/}}"
interrupt_summary=${interrupt_summary:-}
# The streams the script was started with: an interrupt that comes while a
# step writes into a log (in_group under a redirection) is reported on them.
exec {korvel_stdout}>&1 {korvel_stderr}>&2
# The process groups started by in_group that are still under way.
korvel_groups=()

# Prints "PID PPID" for each process that still runs (an ended child not yet
# waited for is no longer there), from /proc, which needs no ps.
korvel_processes() {
    local stat rest
    for stat in /proc/[0-9]*/stat; do
        read -r rest 2>/dev/null <"$stat" || continue
        # After the command's name in parentheses: the state, then the parent.
        rest=${rest##*) }
        [ "${rest%% *}" != Z ] || continue
        rest=${rest#* }
        echo "${stat//[^0-9]/} ${rest%% *}"
    done
}

# Prints the process ids below the given one, but not this subshell and the
# processes under it.
korvel_descendants() {
    # Taken here: each side of the pipe below is a process of its own.
    local self=$BASHPID
    korvel_processes | awk -v root="$1" -v self="$self" '
        { parent[$1] = $2; order[NR] = $1 }
        END {
            found[root] = 1
            skip[self] = 1
            do {
                more = 0
                for (i = 1; i <= NR; i++) {
                    if (!(i in order)) continue
                    pid = order[i]
                    if ((pid in found) || (pid in skip)) continue
                    if (parent[pid] in skip) { skip[pid] = 1; more = 1 }
                    else if (parent[pid] in found) { found[pid] = 1; more = 1; print pid }
                }
            } while (more)
        }'
}

# Sends a signal to every process below this shell and to the groups it made.
korvel_signal_all() {
    local signal=$1 pid group
    local -a pids
    mapfile -t pids < <(korvel_descendants $$)
    for group in "${korvel_groups[@]}"; do
        kill "-$signal" -- "-$group" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        kill "-$signal" "$pid" 2>/dev/null || true
    done
}

korvel_on_interrupt() {
    trap '' INT TERM
    exec 1>&"$korvel_stdout" 2>&"$korvel_stderr"
    korvel_signal_all TERM
    # A few seconds for them to go (a script below prints its own summary),
    # then whatever is left is killed.
    local waited=0
    while [ -n "$(korvel_descendants $$)" ] && [ "$waited" -lt 50 ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    korvel_signal_all KILL
    wait 2>/dev/null || true
    if [ -n "$interrupt_summary" ]; then
        "$interrupt_summary" || true
    fi
    echo "$script: interrupted" >&2
    exit 130
}
trap korvel_on_interrupt INT TERM

# in_group COMMAND...: runs the command in a process group (and session) of
# its own and waits for it. Waiting in the background lets an interrupt be
# handled at once, not only when a long command ends by itself.
in_group() {
    local pid status=0
    setsid "$@" &
    pid=$!
    korvel_groups+=("$pid")
    wait "$pid" || status=$?
    korvel_forget "$pid"
    return "$status"
}

# korvel_forget PID: a group started in the background has ended.
korvel_forget() {
    local group others=()
    for group in "${korvel_groups[@]}"; do
        [ "$group" = "$1" ] || others+=("$group")
    done
    korvel_groups=("${others[@]}")
}

# The directory of the logs of noisy steps.
korvel_logs() {
    local dir
    dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/logs
    mkdir -p "$dir"
    echo "$dir"
}

# quietly LOG COMMAND...: runs the command with its output appended to LOG;
# when it fails, says so with the log's last lines and returns its status.
quietly() {
    local log=$1 status=0
    shift
    mkdir -p "$(dirname "$log")"
    printf '\n$ %s\n' "$*" >>"$log"
    in_group "$@" </dev/null >>"$log" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        echo "$script: '$*' failed (exit status $status); the end of $log:" >&2
        tail -n 40 "$log" >&2
    fi
    return "$status"
}

# korvel_npm LOG: the npm packages of tests/web's lock file (puppeteer-core and
# axe-core for the page's tests, eslint for the lint) installed into
# build/web/npm, with npm's output appended to LOG; installed again only when
# the lock file has changed. Sets korvel_npm_modules to their node_modules.
korvel_npm() {
    local log=$1 root npm
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    npm=$root/build/web/npm
    # shellcheck disable=SC2034 # read by the script that sourced this file
    korvel_npm_modules=$npm/node_modules
    # The copy of the lock file is made once an install has finished.
    if cmp -s "$root/tests/web/package-lock.json" "$npm/installed-lock.json"; then
        return 0
    fi
    mkdir -p "$npm"
    rm -f "$npm/installed-lock.json"
    cp "$root/tests/web/package.json" "$root/tests/web/package-lock.json" "$npm/"
    # The tests' npm says nothing of a newer npm of its own.
    quietly "$log" env -C "$npm" npm_config_update_notifier=false \
        npm ci --ignore-scripts --no-audit --no-fund --loglevel=error || return
    cp "$root/tests/web/package-lock.json" "$npm/installed-lock.json"
}
