"""A private D-Bus session bus on a test desktop: GTK applications on it
register with the accessibility bus that it starts on demand."""

import subprocess


def start_session_bus(desktop):
    """Starts dbus-daemon as one of the desktop's processes; its address."""
    daemon = desktop.spawn("dbus", ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE)
    address = daemon.stdout.readline().decode().strip()
    daemon.stdout.close()
    if not address:
        raise RuntimeError("dbus-daemon did not report its address")
    return address


def on_bus(env, address):
    """`env` pointed at that bus alone, with no inherited accessibility settings."""
    for name in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE", "GTK_MODULES"):
        env.pop(name, None)
    env["DBUS_SESSION_BUS_ADDRESS"] = address
    return env
