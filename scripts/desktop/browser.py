#!/usr/bin/python3
"""The desktop's web browser for tests: opens a page on loopback as a person's browser would,
and hands a link the page leads to in another scheme (the app's sign-in redirect) to the desktop
with xdg-open. What it saw goes to $KQ_SERVICES_ROOT/browser.log."""
import os
import subprocess
import sys
import urllib.error
import urllib.parse
import urllib.request


class Stop(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, req, fp, code, msg, headers, newurl):
        if urllib.parse.urlparse(newurl).scheme in ("http", "https"):
            return super().redirect_request(req, fp, code, msg, headers, newurl)
        raise Handoff(newurl, fp.read().decode("utf-8", "replace"))


class Handoff(Exception):
    def __init__(self, url, body):
        super().__init__(url)
        self.url, self.body = url, body


def log(text):
    root = os.environ.get("KQ_SERVICES_ROOT", "/tmp")
    with open(os.path.join(root, "browser.log"), "a") as f:
        f.write(text + "\n")


def main():
    url = sys.argv[1]
    host = urllib.parse.urlparse(url).hostname or ""
    # Nothing leaves the machine.
    if host not in ("localhost", "::1") and not host.startswith("127."):
        log(f"refused {url}")
        return 1
    opener = urllib.request.build_opener(Stop)
    try:
        with opener.open(url, timeout=30) as reply:
            log(f"opened {url}: {reply.status} {reply.read().decode('utf-8', 'replace')}")
        return 0
    except Handoff as handoff:
        log(f"opened {url}: {handoff.body}\nhanded {handoff.url} to the desktop")
        return subprocess.run(["xdg-open", handoff.url]).returncode
    except urllib.error.HTTPError as error:
        log(f"opened {url}: {error.code} {error.read().decode('utf-8', 'replace')}")
        return 1


if __name__ == "__main__":
    sys.exit(main())
