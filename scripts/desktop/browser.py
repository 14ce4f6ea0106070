#!/usr/bin/python3
"""The desktop's web browser for tests: opens a page on loopback as a person's browser would,
and hands a link the page leads to in another scheme (the app's sign-in redirect) to the desktop
with xdg-open. What it saw goes to $KQ_SERVICES_ROOT/browser.log."""
import http.client
import os
import subprocess
import sys
import time
import urllib.parse


def log(text):
    root = os.environ.get("KQ_SERVICES_ROOT", "/tmp")
    with open(os.path.join(root, "browser.log"), "a") as f:
        f.write(f"[{time.strftime('%H:%M:%S')}] {text}\n")


def main():
    url = sys.argv[1]
    host = urllib.parse.urlparse(url).hostname or ""
    # Nothing leaves the machine.
    if host not in ("localhost", "::1") and not host.startswith("127."):
        log(f"refused {url}")
        return 1
    # Follows redirects on the web; a link of another scheme goes to the desktop.
    for _ in range(10):
        parts = urllib.parse.urlsplit(url)
        if parts.scheme not in ("http", "https"):
            log(f"handed {url} to the desktop")
            code = subprocess.run(["xdg-open", url]).returncode
            log(f"the desktop took it ({code})" if code == 0 else f"xdg-open failed ({code})")
            return code
        connection = (http.client.HTTPSConnection if parts.scheme == "https"
                      else http.client.HTTPConnection)(parts.hostname, parts.port, timeout=30)
        connection.request("GET", urllib.parse.urlunsplit(("", "", parts.path or "/",
                                                           parts.query, "")))
        reply = connection.getresponse()
        body = reply.read().decode("utf-8", "replace")
        log(f"opened {url}: {reply.status} {body}")
        location = reply.getheader("Location")
        if reply.status not in (301, 302, 303, 307, 308) or not location:
            return 0 if reply.status < 400 else 1
        url = urllib.parse.urljoin(url, location)
    return 1


if __name__ == "__main__":
    sys.exit(main())
