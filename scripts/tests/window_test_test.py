#!/usr/bin/env python3
"""How window tests get their X display, over a stand-in Xvfb on PATH: a slow start, a server
that loses its display and exits, and one that never starts."""
import os
import stat
import subprocess
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window_test.sh")

# The stand-in keeps a count of its starts in $STARTS; $PLAN lists, per start, "exit" or the
# seconds to wait before it writes display number 42 to the descriptor -displayfd names.
FAKE_XVFB = r"""#!/bin/sh
n=$(($(cat "$STARTS" 2>/dev/null || echo 0) + 1))
echo $n > "$STARTS"
step=$(echo "$PLAN" | cut -d' ' -f$n)
if [ "$step" = exit ] || [ -z "$step" ]; then
  echo "_XSERVTransMakeAllCOTSServerListeners: server already running" >&2
  exit 1
fi
sleep "$step"
echo 42 >&3
exec sleep 300
"""


class WindowTestScriptTest(unittest.TestCase):
    def run_script(self, plan):
        with tempfile.TemporaryDirectory() as top:
            fake = os.path.join(top, "Xvfb")
            with open(fake, "w") as f:
                f.write(FAKE_XVFB)
            os.chmod(fake, stat.S_IRWXU)
            env = dict(os.environ, PATH=top + os.pathsep + os.environ["PATH"], PLAN=plan,
                       STARTS=os.path.join(top, "starts"))
            env.pop("DISPLAY", None)
            done = subprocess.run(["sh", SCRIPT, "sh", "-c", 'echo "display=$DISPLAY"'],
                                  capture_output=True, text=True, env=env, timeout=120)
            starts = int(open(env["STARTS"]).read()) if os.path.exists(env["STARTS"]) else 0
            return done.returncode, done.stdout, starts

    def test_the_test_gets_its_display(self):
        cases = [
            # (plan, starts) ; a start of 11 s is what two busy cores can take
            ("11", 1),
            ("exit 0", 2),
            ("exit exit 0", 3),
        ]
        for plan, starts in cases:
            with self.subTest(plan=plan):
                code, out, started = self.run_script(plan)
                self.assertEqual(code, 0, out)
                self.assertIn("display=:42", out)
                self.assertEqual(started, starts)

    def test_a_server_that_never_starts_fails_the_run_and_says_why(self):
        code, out, started = self.run_script("exit exit exit exit")
        self.assertEqual(code, 1)
        self.assertEqual(started, 3)
        self.assertNotIn("display=", out)
        self.assertIn("server already running", out)


if __name__ == "__main__":
    unittest.main()
