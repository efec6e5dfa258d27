"""A network namespace joined to this one by a veth pair, for a test that
needs peers that come from an address other than loopback: made with ip (so
only as root), removed when the test ends.

    with VethNamespace(peers=2) as far:
        subprocess.run(far.command(["curl", "http://%s:%d/" % (far.host_address, port)]))

Its addresses lie in 198.18.0.0/15, the block set aside for network tests:
`host_address` is this side's, `peer_addresses` are the namespace's, the
first of them its default source.
"""

import itertools
import os
import subprocess

_serial = itertools.count()


def _ip(*args):
    done = subprocess.run(["ip", *args], capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError("ip %s failed: %s" % (" ".join(args), done.stderr.strip()))


class VethNamespace:
    def __init__(self, peers=1):
        if os.geteuid() != 0:
            raise PermissionError("making a network namespace needs root")
        serial = next(_serial)
        self.name = "kivt%d-%d" % (os.getpid() % 100000, serial)
        self._host_link = "kv%dh%d" % (os.getpid() % 100000, serial)
        peer_link = "kv%dp%d" % (os.getpid() % 100000, serial)
        # A /29 of its own: four beside this process's others, apart from other processes'.
        block = ((os.getpid() * 4 + serial) % 16384) * 8
        first = (198 << 24) | (18 << 16) | block

        def text(n):
            return "%d.%d.%d.%d" % (n >> 24, (n >> 16) & 255, (n >> 8) & 255, n & 255)

        self.host_address = text(first + 1)
        self.peer_addresses = [text(first + 2 + n) for n in range(min(peers, 5))]
        _ip("netns", "add", self.name)
        try:
            _ip("link", "add", self._host_link, "type", "veth", "peer", "name", peer_link)
            _ip("link", "set", peer_link, "netns", self.name)
            _ip("addr", "add", self.host_address + "/29", "dev", self._host_link)
            _ip("link", "set", self._host_link, "up")
            for address in self.peer_addresses:
                _ip("-n", self.name, "addr", "add", address + "/29", "dev", peer_link)
            _ip("-n", self.name, "link", "set", peer_link, "up")
            _ip("-n", self.name, "link", "set", "lo", "up")
        except Exception:
            self.close()
            raise

    def route_block(self, second_octet):
        """10.SECOND_OCTET.0.0/16, every address of it the namespace's own
        (its loopback takes them) and reached from here through the pair: a
        source of as many addresses as a /16 holds."""
        block = "10.%d.0.0/16" % second_octet
        _ip("-n", self.name, "route", "add", "local", block, "dev", "lo")
        # Gone with the link.
        _ip("route", "add", block, "via", self.peer_addresses[0], "dev", self._host_link)
        return block

    def command(self, argv):
        """ARGV run inside the namespace."""
        return ["ip", "netns", "exec", self.name] + list(argv)

    def close(self):
        # Deleting either end of the pair deletes both.
        subprocess.run(["ip", "link", "del", self._host_link], capture_output=True)
        subprocess.run(["ip", "netns", "del", self.name], capture_output=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
