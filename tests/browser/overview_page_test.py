#!/usr/bin/python3
"""The classroom overview (`phm210-lab serve --broker`) in a real browser.

Thirty benches publish to a Mosquitto broker of the test's own; the page
at a projector's 1024x768 shows every one of them on the screen, in the
order a class numbers them, with digits large enough for the back of the
room. When the broker goes, a banner names it and says since when, and the
benches keep their last values marked as not current; a broker that never
answered is said to be the reason the page is empty. In English and French.

Usage: overview_page_test.py --lab PHM210_LAB --sim PHM210_SIM --axe AXE_JS
                             [--screenshots DIR]

Ends with 77 (not run), with the reason, when Chromium, its WebDriver,
python3-selenium, Mosquitto, libmosquitto or the serve command are not
there. Each state passes axe-core's accessibility check (--axe, its
script). With --screenshots (or PHM210_SCREENSHOTS) it keeps a picture of
each state there.
"""

import ctypes
import ctypes.util
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import serve_page_test as page

try:
    from selenium.webdriver.support.ui import Select
except ImportError:
    Select = None  # said by check_prerequisites

TEST_NAME = 'overview_page_browser'
MOSQUITTO = '/usr/sbin/mosquitto'
BENCHES = 30
PROJECTOR = (1024, 768)

arguments = None


def free_port():
    with socket.socket() as probe:
        probe.bind(('127.0.0.1', 0))
        return probe.getsockname()[1]


class Broker:
    """Mosquitto on a free port of the loopback; stop() and start() again
    on the same port."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix='phm210-overview-')
        self.port = free_port()
        config = os.path.join(self.folder, 'mosquitto.conf')
        with open(config, 'w', encoding='utf-8') as file:
            # As root (CI) Mosquitto would drop to a user that may not read
            # this folder.
            file.write(f'listener {self.port} 127.0.0.1\n'
                       'user root\nallow_anonymous true\n')
        self.config = config
        self.process = None

    def start(self):
        self.process = subprocess.Popen(
            [MOSQUITTO, '-c', self.config], stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end = time.monotonic() + page.START_LIMIT_S
        while time.monotonic() < end:
            try:
                socket.create_connection(('127.0.0.1', self.port), 1).close()
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError('mosquitto did not start')

    def stop(self):
        if self.process:
            page.stop(self.process)
            self.process = None

    def close(self):
        self.stop()
        shutil.rmtree(self.folder, ignore_errors=True)


class Publisher:
    """The benches' side: libmosquitto through ctypes, QoS 1 and retained,
    as `log --publish` keeps a bench's status and session."""

    def __init__(self, port):
        self.lib = ctypes.CDLL(ctypes.util.find_library('mosquitto'))
        self.lib.mosquitto_new.restype = ctypes.c_void_p
        self.lib.mosquitto_new.argtypes = [ctypes.c_char_p, ctypes.c_bool,
                                           ctypes.c_void_p]
        for name in ('mosquitto_loop_start', 'mosquitto_disconnect',
                     'mosquitto_destroy'):
            getattr(self.lib, name).argtypes = [ctypes.c_void_p]
        self.lib.mosquitto_loop_stop.argtypes = [ctypes.c_void_p,
                                                 ctypes.c_bool]
        self.lib.mosquitto_connect.argtypes = [ctypes.c_void_p,
                                               ctypes.c_char_p, ctypes.c_int,
                                               ctypes.c_int]
        self.lib.mosquitto_publish.argtypes = [
            ctypes.c_void_p, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int,
            ctypes.c_char_p, ctypes.c_int, ctypes.c_bool]
        self.lib.mosquitto_lib_init()
        self.client = self.lib.mosquitto_new(None, True, None)
        if (self.lib.mosquitto_connect(self.client, b'127.0.0.1', port, 30)
                or self.lib.mosquitto_loop_start(self.client)):
            raise RuntimeError('the test cannot reach its broker')

    def publish(self, topic, payload, retain=True):
        data = payload.encode()
        if self.lib.mosquitto_publish(self.client, None, topic.encode(),
                                      len(data), data, 1, retain):
            raise RuntimeError(f'not published: {topic}')

    def close(self):
        self.lib.mosquitto_disconnect(self.client)
        self.lib.mosquitto_loop_stop(self.client, False)
        self.lib.mosquitto_destroy(self.client)


def bench_name(number):
    return f'bench-{number}'


def publish_room(publisher, count):
    # Published in text order, the order the page must not keep.
    for name in sorted(bench_name(n) for n in range(1, count + 1)):
        number = int(name.split('-')[1])
        prefix = f'lab/{name}'
        publisher.publish(f'{prefix}/status', 'online')
        publisher.publish(f'{prefix}/session',
                          f'{{"port": "/dev/ttyUSB0", "note": "group {number}"}}')
        publisher.publish(
            f'{prefix}/reading',
            f'{{"ph": {4 + number * 0.1:.2f}, "mv": {180 - number * 6:.1f},'
            f' "temp_c": 21.5, "stable": true}}')


# The tiles as the page has them, in its order, with their boxes.
TILES = """
return Array.from(document.querySelectorAll('#meters .tile'), (tile) => {
  const box = tile.getBoundingClientRect();
  const ph = tile.querySelector('.ph');
  return {name: tile.querySelector('h2').textContent,
          ph: ph.textContent,
          state: tile.querySelector('.state').textContent,
          stale: tile.classList.contains('stale'),
          digitsPx: parseFloat(getComputedStyle(ph).fontSize),
          digitsCut: ph.scrollWidth > ph.clientWidth,
          left: box.left, top: box.top, right: box.right, bottom: box.bottom};
});
"""


class Overview:
    """`phm210-lab serve --broker` on a free port; `url` is its page."""

    def __init__(self, broker_port):
        self.server = subprocess.Popen(
            [arguments.lab, 'serve', '--broker',
             f'mqtt://127.0.0.1:{broker_port}/lab/+',
             '--listen', '127.0.0.1:0'],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL)
        line = page.read_line(self.server.stdout, page.START_LIMIT_S)
        found = re.search(r'(http://127\.0\.0\.1:\d+/)', line)
        if not found:
            page.stop(self.server)
            raise RuntimeError(f'no address in {line!r}')
        self.url = found.group(1)

    def close(self):
        page.stop(self.server)


def wait_for(driver, condition, what):
    end = time.monotonic() + page.STEP_LIMIT_S
    while time.monotonic() < end:
        if condition():
            return
        time.sleep(0.1)
    raise AssertionError(
        f'{what}: not within {page.STEP_LIMIT_S} s; the page showed '
        f'{driver.find_element(page.By.TAG_NAME, "body").text!r}')


class OverviewPageTest(unittest.TestCase):
    def setUp(self):
        self.broker = Broker()
        self.addCleanup(self.broker.close)
        self.broker.start()

    def open(self, url, language):
        driver = page.browser(language)
        self.addCleanup(driver.quit)
        driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride', {
            'width': PROJECTOR[0], 'height': PROJECTOR[1],
            'deviceScaleFactor': 1, 'mobile': False})
        driver.get(url)
        return driver

    def overview(self):
        overview = Overview(self.broker.port)
        self.addCleanup(overview.close)
        return overview

    def room(self):
        publisher = Publisher(self.broker.port)
        self.addCleanup(publisher.close)
        publish_room(publisher, BENCHES)
        return publisher

    def tiles(self, driver, count=BENCHES):
        wait_for(driver, lambda: len(driver.execute_script(TILES)) == count,
                 f'{count} tiles')
        return driver.execute_script(TILES)

    def test_thirty_benches_on_one_projected_screen(self):
        self.room()
        overview = self.overview()
        for language, suffix in (('en-US', 'en'), ('fr-FR', 'fr')):
            with self.subTest(language=language):
                driver = self.open(overview.url, language)
                tiles = self.tiles(driver)
                wait_for(driver, lambda: all(
                    tile['ph'] != '--' for tile in driver.execute_script(TILES)),
                    'every reading')
                tiles = driver.execute_script(TILES)
                self.assertEqual([tile['name'] for tile in tiles],
                                 [f'lab/{bench_name(n)}'
                                  for n in range(1, BENCHES + 1)])
                width, height = driver.execute_script(
                    'return [window.innerWidth, window.innerHeight];')
                self.assertEqual((width, height), PROJECTOR)
                for tile in tiles:
                    self.assertGreaterEqual(tile['left'], 0, tile)
                    self.assertGreaterEqual(tile['top'], 0, tile)
                    self.assertLessEqual(tile['right'], width, tile)
                    self.assertLessEqual(tile['bottom'], height, tile)
                    # Large enough for the back of the room, and whole.
                    self.assertGreaterEqual(tile['digitsPx'], 40, tile)
                    self.assertFalse(tile['digitsCut'], tile)
                self.assertEqual(
                    driver.execute_script(
                        "return document.getElementById('layout').value;"),
                    'auto')
                print(f"\n{language}: the pH's font at {BENCHES} benches, "
                      f"{PROJECTOR[0]}x{PROJECTOR[1]}: {tiles[0]['digitsPx']} px",
                      file=sys.stderr)
                if suffix == 'fr':
                    self.assertEqual(tiles[0]['ph'], '4,10')
                    self.assertEqual(
                        driver.find_element(page.By.TAG_NAME, 'html')
                        .get_attribute('lang'), 'fr')
                    self.assertEqual(page.text_of(driver, 'layout-label'),
                                     'Disposition')
                else:
                    self.assertEqual(tiles[0]['ph'], '4.10')
                page.assert_accessible(self, driver, f'overview-30-{suffix}')

    def test_the_layout_control_shows_details_and_a_line_that_reads(self):
        publisher = Publisher(self.broker.port)
        self.addCleanup(publisher.close)
        publish_room(publisher, 4)
        overview = self.overview()
        driver = self.open(overview.url, 'en-US')
        self.tiles(driver, 4)
        # A few benches: detailed tiles, with their charts.
        self.assertFalse(page.has_class(driver, 'meters', 'compact'))
        for step in range(12):
            for number in range(1, 5):
                publisher.publish(
                    f'lab/bench-{number}/reading',
                    f'{{"ph": {4 + number + step * 0.05:.2f}}}', retain=False)
            time.sleep(0.3)
        line = driver.execute_script(
            "const data = Chart.getChart(document.querySelector('.tile canvas'))"
            '.data.datasets[0];'
            'return [data.borderColor, data.borderWidth, data.data.length];')
        self.assertEqual(line[:2], ['#003c8f', 3])
        self.assertGreater(line[2], 1)
        page.assert_accessible(self, driver, 'overview-detailed-en')
        # The viewer's choice wins, and is kept for the next visit.
        Select(driver.find_element(page.By.ID, 'layout')) \
            .select_by_value('compact')
        self.assertTrue(page.has_class(driver, 'meters', 'compact'))
        driver.refresh()
        self.tiles(driver, 4)
        self.assertTrue(page.has_class(driver, 'meters', 'compact'))
        page.assert_accessible(self, driver, 'overview-compact-4-en')

    def test_the_broker_gone_is_named_and_the_benches_kept(self):
        self.room()
        overview = self.overview()
        drivers = {suffix: self.open(overview.url, language)
                   for language, suffix in (('en-US', 'en'), ('fr-FR', 'fr'))}
        for driver in drivers.values():
            self.tiles(driver)
        self.broker.stop()
        broker_name = f'127.0.0.1:{self.broker.port}'
        for suffix, driver in drivers.items():
            with self.subTest(language=suffix):
                wait_for(driver, lambda: page.shown(driver, 'broker'),
                         'the banner')
                banner = page.text_of(driver, 'broker')
                self.assertIn(broker_name, banner)
                # Since when, a time of day.
                self.assertRegex(banner, r'\d\d:\d\d:\d\d')
                tiles = driver.execute_script(TILES)
                self.assertEqual(len(tiles), BENCHES)
                for tile in tiles:
                    self.assertTrue(tile['stale'], tile)
                    self.assertNotEqual(tile['ph'], '--', tile)
                    self.assertIn('pas à jour' if suffix == 'fr'
                                  else 'not current', tile['state'])
                    self.assertLessEqual(tile['bottom'], PROJECTOR[1], tile)
                page.assert_accessible(self, driver,
                                       f'overview-broker-lost-{suffix}')
        # Back: current again, the banner gone.
        self.broker.start()
        for driver in drivers.values():
            wait_for(driver, lambda: not page.shown(driver, 'broker') and not any(
                tile['stale'] for tile in driver.execute_script(TILES)),
                'the broker back')

    def test_a_broker_never_reached_is_said(self):
        self.broker.stop()
        overview = self.overview()
        for language, suffix, words in (
                ('en-US', 'en', 'does not answer'),
                ('fr-FR', 'fr', 'ne répond pas')):
            with self.subTest(language=language):
                driver = self.open(overview.url, language)
                wait_for(driver, lambda: page.shown(driver, 'broker'),
                         'the banner')
                banner = page.text_of(driver, 'broker')
                self.assertIn(words, banner)
                self.assertIn(f'127.0.0.1:{self.broker.port}', banner)
                self.assertIn('MQTT', page.text_of(driver, 'empty'))
                page.assert_accessible(self, driver,
                                       f'overview-broker-unreachable-{suffix}')


def check_prerequisites():
    page.TEST_NAME = TEST_NAME
    page.check_prerequisites()
    if not os.access(MOSQUITTO, os.X_OK):
        page.not_run(f'needs {MOSQUITTO} (Debian package mosquitto)')
    if not ctypes.util.find_library('mosquitto'):
        page.not_run('needs libmosquitto (Debian package libmosquitto1)')


def main():
    global arguments
    arguments, rest = page.parsed_arguments()
    page.arguments = arguments
    check_prerequisites()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == '__main__':
    main()
