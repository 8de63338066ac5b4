#!/usr/bin/python3
"""Takes the README's picture of a read-along page: the page in headless Chromium, the audio
held at a moment, the words sounding then lit.

    scripts/page-screenshot.py PAGE.html SECONDS OUT.png

Debian's Python, which has the Selenium that scripts/install-deps.sh installs (python3-selenium).
"""
import sys
from pathlib import Path

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait


def main() -> int:
    if len(sys.argv) != 4:
        print("usage: scripts/page-screenshot.py PAGE.html SECONDS OUT.png", file=sys.stderr)
        return 2
    # The browser opens the page by its absolute address; the picture goes where it is named.
    page, seconds, out = Path(sys.argv[1]).resolve(), float(sys.argv[2]), sys.argv[3]
    options = webdriver.ChromeOptions()
    for argument in ("--headless=new", "--no-sandbox", "--mute-audio", "--window-size=1000,860",
                     "--host-resolver-rules=MAP * ~NOTFOUND", "--hide-scrollbars"):
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    try:
        driver.get(page.as_uri())
        WebDriverWait(driver, 600).until(
            lambda d: d.execute_script("return document.getElementById('music').readyState >= 1"))
        driver.execute_script("document.getElementById('music').currentTime = arguments[0]",
                              seconds)
        WebDriverWait(driver, 600).until(
            lambda d: d.execute_script("return document.querySelector('.w.on') !== null"))
        if not driver.save_screenshot(str(Path(out).resolve())):
            print(f"page-screenshot: could not write {out}", file=sys.stderr)
            return 1
    finally:
        driver.quit()
    return 0


if __name__ == "__main__":
    sys.exit(main())
