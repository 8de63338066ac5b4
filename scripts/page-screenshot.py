#!/usr/bin/env python3
"""Takes the README's picture of a read-along page: the page in headless Chromium, the audio
held at a moment, the words sounding then lit.

    scripts/page-screenshot.py PAGE.html SECONDS OUT.png
"""
import sys

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait


def main() -> int:
    page, seconds, out = sys.argv[1], float(sys.argv[2]), sys.argv[3]
    options = webdriver.ChromeOptions()
    for argument in ("--headless=new", "--no-sandbox", "--mute-audio", "--window-size=1000,860",
                     "--host-resolver-rules=MAP * ~NOTFOUND", "--hide-scrollbars"):
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    try:
        driver.get("file://" + page)
        WebDriverWait(driver, 600).until(
            lambda d: d.execute_script("return document.getElementById('music').readyState >= 1"))
        driver.execute_script("document.getElementById('music').currentTime = arguments[0]",
                              seconds)
        WebDriverWait(driver, 600).until(
            lambda d: d.execute_script("return document.querySelector('.w.on') !== null"))
        driver.save_screenshot(out)
    finally:
        driver.quit()
    return 0


if __name__ == "__main__":
    sys.exit(main())
