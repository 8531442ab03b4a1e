# shellcheck shell=bash disable=SC2154
# What the benches that type into real clients under headless compositors share, sourced by
# them with `here` (the checkout), `build` and `helper` set: the compositor's start, a keyboard
# of the user's on the seat, the clients, what they received, and busy loops beside them.

# Runs the command under a private headless compositor: kwin, mutter or sway. The layouts are
# KORVANE_BENCH_LAYOUT's where it is set (KWin and mutter), else us.
under_compositor() { # compositor command...
    local compositor=$1
    shift
    local layouts=${KORVANE_BENCH_LAYOUT:-us}
    case $compositor in
        kwin) KORVANE_KDE_LAYOUTS=$layouts "$here/tests/kde/with-kwin" "$@" ;;
        mutter) KORVANE_GNOME_LAYOUTS=$layouts "$here/tests/gnome/with-mutter" "$@" ;;
        sway)
            local seat=$here/build/asan/korvane_seat_keyboard
            [ -x "$build/korvane_seat_keyboard" ] && seat=$build/korvane_seat_keyboard
            "$here/tests/wayland/with-compositor" sway env KORVANE_SEAT_KEYBOARD="$seat" "$@" ;;
        *) echo "no such compositor: $compositor" >&2; return 2 ;;
    esac
}

# Inside the compositor (KORVANE_BENCH_INSIDE names it): a folder for the run, the helper
# trusted under KWin, a keyboard of the user's on the seat as on a desktop, and everything
# started here stopped when the bench ends.
workdir=""
pids=()
loops=()
begin_session() {
    workdir=$(mktemp -d)
    trap 'kill "${pids[@]}" "${loops[@]}" 2>/dev/null; rm -rf "$workdir"' EXIT
    case $KORVANE_BENCH_INSIDE in
        kwin) "$KORVANE_KDE_TRUST" "$helper" ;;
        mutter | sway)
            mkfifo "$workdir/seat"
            if [ "$KORVANE_BENCH_INSIDE" = mutter ]; then
                python3 "$here/tests/gnome/seat_keyboard.py" <"$workdir/seat" >"$workdir/seat.out" &
            else
                "$KORVANE_SEAT_KEYBOARD" <"$workdir/seat" >"$workdir/seat.out" &
            fi
            pids+=($!)
            exec 4>"$workdir/seat"
            until grep -q READY "$workdir/seat.out"; do sleep 0.05; done ;;
    esac
}

# Busy loops beside the typing, stopped with the bench.
start_busy_loops() { # count
    for _ in $(seq "$1"); do
        timeout 1800 sh -c 'while :; do :; done' &
        loops+=($!)
    done
}

# Starts a client (gtk3, gtk4, qt5) that reports its text on F12 through descriptor 3, its
# standard error in $workdir/client.err, and waits until it has the focus.
client_pid=""
start_client() { # gtk3 | gtk4 | qt5
    exec 3<&-
    rm -f "$workdir/client"
    mkfifo "$workdir/client"
    case $1 in
        gtk3) GDK_BACKEND=wayland /usr/bin/python3 "$here/tests/x11/gtk_client.py" >"$workdir/client" 2>"$workdir/client.err" & ;;
        gtk4) GDK_BACKEND=wayland /usr/bin/python3 "$here/tests/gnome/gtk4_client.py" >"$workdir/client" 2>"$workdir/client.err" & ;;
        qt5) QT_QPA_PLATFORM=wayland /usr/bin/python3 "$here/tests/x11/qt_client.py" >"$workdir/client" 2>"$workdir/client.err" & ;;
    esac
    client_pid=$!
    pids+=("$client_pid")
    exec 3<"$workdir/client"
    read -r -t 60 _ <&3
}

# The text the client received since the last call, or "DEAD" when it has gone.
received() {
    kill -0 "$client_pid" 2>/dev/null || { echo DEAD; return; }
    "$helper" --send-chord f12 >/dev/null
    local line
    if ! read -r -t 120 line <&3; then
        echo DEAD
        return
    fi
    printf '%s' "${line#TEXT }" | xxd -r -p
}
