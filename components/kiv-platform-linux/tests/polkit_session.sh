#!/bin/bash
# polkit_session.sh WORK ACTIONS PROBE SCENARIO TIMEOUT_MS [REASON_JSON]
#
# Run under `unshare -m` as root. In this private mount namespace: a system
# bus of our own at /run/dbus, polkitd reading its actions from ACTIONS,
# and /etc/shadow giving the user nobody the password "secret". Then the
# probe asks for human approval as nobody, and its answer is printed as the
# last line; with DISPLAY set, the probe shows its notice there. The reason
# is REASON_JSON, a JSON string ("Approve the test" when not given). SCENARIO:
#   no_bus        nothing runs
#   no_polkitd    the bus only
#   no_agent      the bus and polkitd
#   silent_agent  a text agent is asked but nobody types
#   password:PW   a text agent is asked and PW is typed
#   dismiss       a text agent is asked and the input ends (Control-D)
set -u
work=$1 actions=$2 probe=$3 scenario=$4 timeout_ms=$5 reason=${6:-'"Approve the test"'}
started=()
cleanup() { for pid in "${started[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done; }
trap cleanup EXIT

# Polls `$@` every 50 ms for up to 10 s.
eventually() { for _ in $(seq 200); do "$@" && return 0; sleep 0.05; done; return 1; }

chmod 0711 "$work"
mkdir -p "$work/run-dbus"
cat > "$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
sed "s|^nobody:[^:]*:|nobody:$(openssl passwd -6 secret):|" /etc/shadow > "$work/shadow"
chmod 0640 "$work/shadow"
mkdir -p /run/dbus
mount --bind "$work/run-dbus" /run/dbus
mount --bind "$actions" /usr/share/polkit-1/actions
mount --bind "$work/shadow" /etc/shadow
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/run/dbus/system_bus_socket

polkit_owned() {
  gdbus call --system --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.PolicyKit1 2>/dev/null | grep -q true
}
if [ "$scenario" != no_bus ]; then
  dbus-daemon --config-file="$work/bus.conf" --nofork 2>/dev/null & started+=($!)
  eventually test -S /run/dbus/system_bus_socket || { echo "the system bus did not start"; exit 1; }
fi
if [ "$scenario" != no_bus ] && [ "$scenario" != no_polkitd ]; then
  /usr/lib/polkit-1/polkitd --no-debug >/dev/null 2>&1 & started+=($!)
  eventually polkit_owned || { echo "polkitd did not start"; exit 1; }
fi

# The asking process waits for the go, so an agent can register for it first.
mkfifo -m 0666 "$work/go" "$work/registered" "$work/typed"
setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env \
  env DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SYSTEM_BUS_ADDRESS" ${DISPLAY:+DISPLAY="$DISPLAY"} \
  bash -c 'read -r _ < "$1"; exec "$2" request_human_approval "$3"' - "$work/go" "$probe" \
  "{\"reason\":$reason,\"timeout_ms\":$timeout_ms}" > "$work/answer" & subject=$!
started+=($subject)

if [ "$scenario" != no_bus ] && [ "$scenario" != no_polkitd ] && [ "$scenario" != no_agent ]; then
  exec 4<>"$work/typed"
  script -qfc "exec pkttyagent --process $subject --notify-fd 3 3>$work/registered" /dev/null \
    < "$work/typed" > "$work/agent.out" 2>&1 & started+=($!)
  timeout 10 cat "$work/registered" > /dev/null || { echo "the agent did not register"; exit 1; }
fi
echo > "$work/go"
if [ "${scenario%%:*}" = password ] || [ "$scenario" = dismiss ]; then
  eventually grep -q "Password:" "$work/agent.out" || { echo "the agent never asked"; exit 1; }
  if [ "$scenario" = dismiss ]; then printf '\004' >&4; else echo "${scenario#password:}" >&4; fi
fi
wait "$subject"
cat "$work/answer"
