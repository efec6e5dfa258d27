"""Times two commands in alternation (one first in a round, the other in the
next), so that a shared machine whose load drifts weighs on both alike."""

import statistics
import subprocess
import time


def elapsed(argv, env=None):
    """Seconds from the start of `argv` to its exit; it must succeed."""
    start = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, env=env, check=True)
    return time.perf_counter() - start


def measure_pair(mine, peer, runs, warmup, env=None):
    """Means and medians in milliseconds of `mine` and `peer`, and the ratios
    of the means and of the medians."""
    for _ in range(warmup):
        elapsed(mine, env)
        elapsed(peer, env)
    times = ([], [])
    for round_number in range(runs):
        order = [(mine, times[0]), (peer, times[1])]
        if round_number % 2:
            order.reverse()
        for argv, kept in order:
            kept.append(elapsed(argv, env))
    means = [statistics.mean(t) * 1000 for t in times]
    medians = [statistics.median(t) * 1000 for t in times]
    return {"means": means, "medians": medians, "ratio": means[0] / means[1],
            "median_ratio": medians[0] / medians[1]}


def row(name, measured):
    """One line: both means and medians, and the two ratios."""
    (k_mean, p_mean), (k_med, p_med) = measured["means"], measured["medians"]
    return (f"{name:20} {k_mean:8.2f} ms {k_med:8.2f} ms   {p_mean:8.2f} ms {p_med:8.2f} ms   "
            f"{measured['ratio']:.2f}, {measured['median_ratio']:.2f}")


HEADER = f"{'command':20} {'kiv mean':>11} {'median':>11}   {'peer mean':>11} {'median':>11}   ratio (means, medians)"
