"""kiv under an address-space limit (`ulimit -v`, in KiB, as a container or
a careful user sets it), its threads' stacks at 8 MiB (`ulimit -s`): a
thread starts only when the limit leaves room for its whole stack at once,
so limits STEP apart meet every limit at which starting a thread is what
runs out of memory, at least twice."""

STACK_KIB = 8192
STEP = 4000  # less than half a stack


def limited(kib, argv):
    """`argv`, run under a limit of `kib` KiB."""
    return ["/bin/sh", "-c", f'ulimit -s {STACK_KIB} && ulimit -v "$0" && exec "$@"', str(kib), *argv]


def limits(first, last):
    """The limits from `first` to `last` KiB, STEP apart."""
    return range(first, last + 1, STEP)


def glib_ran_out(returncode, stderr):
    """GLib's own end of a process whose allocation failed (its allocations
    never come back empty), seen at the edge of a limit when a module that
    links GLib is loaded: no thread of kiv's, and a window of a few hundred
    KiB rather than a thread's stack."""
    return returncode == -6 and b"GLib-ERROR" in stderr and b"failed to allocate" in stderr
