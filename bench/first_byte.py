#!/usr/bin/env python3
"""Time to the first byte of a command's standard output, against its whole run.

    first_byte.py COMMAND...   prints "FIRST WHOLE BYTES" (seconds, seconds, count)

The command's output is read as it comes and thrown away."""
import subprocess
import sys
import time

start = time.monotonic()
process = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE)
first = None
count = 0
while True:
    block = process.stdout.read1(1 << 20)
    if not block:
        break
    if first is None:
        first = time.monotonic() - start
    count += len(block)
code = process.wait()
whole = time.monotonic() - start
if code != 0:
    sys.exit("%s ended with exit code %d" % (sys.argv[1], code))
print("%.4f %.4f %d" % (first if first is not None else whole, whole, count))
