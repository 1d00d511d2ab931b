#!/usr/bin/env python3
"""scripts/process-tree counts the time of every process a program started, ended or not.

The program starts a helper that starts a worker and quits at once, as the web helper's engine
processes outlive the helper; the worker burns CPU, rests, and ends. The tree's count, read while the
worker burns, while it rests and after everything but the program has ended, never falls and ends
with the worker's time in it.
"""
import os
import subprocess
import sys
import time
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "process-tree")
BURN = 0.6  # seconds of CPU the worker uses

WORKER = """
import os, sys, time
if os.fork() == 0:
    if os.fork() == 0:
        t = time.process_time()
        while time.process_time() - t < %s:
            pass
        open(sys.argv[1] + ".burnt", "w").close()
        time.sleep(1.0)
        os._exit(0)
    os._exit(0)  # the helper quits at once: the worker has no parent left
os.wait()
time.sleep(30)
""" % BURN


def ticks(pid):
    return int(subprocess.check_output([TOOL, "ticks", str(pid)], text=True))


class ProcessTreeTest(unittest.TestCase):
    def test_a_worker_whose_helper_quit_keeps_its_time(self):
        mark = "/tmp/process-tree-test-%d" % os.getpid()
        keep = subprocess.Popen([TOOL, "keep", sys.executable, "-c", WORKER, mark],
                                stdout=subprocess.PIPE, text=True)
        try:
            program = int(keep.stdout.readline())
            self.assertGreater(program, 0)
            readings = [ticks(keep.pid)]
            deadline = time.monotonic() + 60
            while not os.path.exists(mark + ".burnt") and time.monotonic() < deadline:
                readings.append(ticks(keep.pid))
                time.sleep(0.05)
            self.assertTrue(os.path.exists(mark + ".burnt"), "the worker never finished burning")
            readings.append(ticks(keep.pid))
            time.sleep(2.0)  # the worker has ended and been waited for
            readings.append(ticks(keep.pid))
            self.assertEqual(readings, sorted(readings), "the count fell")
            # The worker may have burnt part of its time before the first reading, so the whole count is
            # held to its time, not the rise between readings.
            hz = os.sysconf("SC_CLK_TCK")
            self.assertGreaterEqual(readings[-1], int(BURN * hz * 0.8))
        finally:
            keep.terminate()
            keep.wait(10)
            if os.path.exists(mark + ".burnt"):
                os.remove(mark + ".burnt")

    def test_what_an_ended_program_left_running_ends_with_it(self):
        # A daemon that goes when asked; one that ignores the request and has a child of its own. Each
        # writes its process id to a file and runs on after the program ended, as a bus daemon that a
        # program started outlives it.
        pids = "/tmp/process-tree-left-%d" % os.getpid()
        for left in ("sleep 300 & echo $! >> %s" % pids,
                     "(trap '' TERM; sleep 300 & echo $! >> %s; wait) & echo $! >> %s" % (pids, pids)):
            with self.subTest(left=left):
                started = time.monotonic()
                out = subprocess.run([TOOL, "keep", "sh", "-c", left + "; exit 4"],
                                     capture_output=True, text=True, timeout=30)
                self.assertEqual(out.returncode, 4)
                self.assertLess(time.monotonic() - started, 15)
                with open(pids, encoding="utf-8") as f:
                    written = [int(line) for line in f.read().split()]
                os.remove(pids)
                self.assertTrue(written)
                for pid in written:
                    self.assertFalse(os.path.exists("/proc/%d" % pid), "process %d still runs" % pid)

    def test_an_ended_program_gives_its_status(self):
        out = subprocess.run([TOOL, "keep", "sh", "-c", "exit 3"], capture_output=True, text=True)
        self.assertEqual(out.returncode, 3)
        self.assertTrue(out.stdout.strip().isdigit())


if __name__ == "__main__":
    unittest.main()
