#!/usr/bin/python3
"""The page of `phm210-lab serve` in a real browser (headless Chromium).

Runs the simulated meter on a pseudo-terminal, `phm210-lab serve` on it on a
free port of the loopback, and drives the page the server prints the
address of: the digits follow the meter and say when it stops answering or
its replies cannot be read, with the age of its last value, the pH is
spoken to screen readers now and then, a page whose server was started
again says so and how to get control back, a titration typed into the page
draws its curve and finds the equivalence point, an electrode check goes buffer by buffer to its verdict, a record
started from the page is offered for download, the page without the token
cannot act, the token leaves the address bar at once (and control survives
a reload) with no script beyond the page's own, and a French browser gets
French with decimal commas.

Each state of the page, in both languages, at a projector's and a phone's
size, passes axe-core's accessibility check (--axe, its script).

Usage: serve_page_test.py --lab PHM210_LAB --sim PHM210_SIM --axe AXE_JS
                          [--screenshots DIR] [--part K/N]

--part runs every Nth case from the Kth, so that N processes share them.

Ends with 77 (not run), with the reason, when Chromium, its WebDriver,
python3-selenium or the serve command are not there. With --screenshots (or
PHM210_SCREENSHOTS) it also keeps a 1280x800 picture of each mode there.
"""

import argparse
import json
import os
import re
import selectors
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import accessibility

NOT_RUN = 77
TEST_NAME = 'serve_page_browser'
CHROMIUM = '/usr/bin/chromium'
CHROMEDRIVER = '/usr/bin/chromedriver'

# Generous: a loaded machine, two builds beside it, a browser starting cold.
START_LIMIT_S = 30
STEP_LIMIT_S = 60

arguments = None  # the command line, for the fixtures


def not_run(reason):
    # The form GoogleTest uses, so that the CI's list of tests that did not
    # run gives this one's reason too.
    print(f'{__file__}:0: Skipped\n{reason}\n[  SKIPPED ] {TEST_NAME} (0 ms)')
    sys.exit(NOT_RUN)


try:
    from selenium import webdriver
    from selenium.common.exceptions import TimeoutException
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    webdriver = None


def read_line(stream, limit_s):
    """One line of a child's output, or '' when none comes in time."""
    selector = selectors.DefaultSelector()
    selector.register(stream, selectors.EVENT_READ)
    line = b''
    end = time.monotonic() + limit_s
    while not line.endswith(b'\n'):
        left = end - time.monotonic()
        if left <= 0 or not selector.select(left):
            break
        byte = os.read(stream.fileno(), 1)
        if not byte:
            break
        line += byte
    selector.close()
    return line.decode('utf-8', 'replace').strip()


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    if process.stdout:
        process.stdout.close()


class ServedMeter:
    """The simulated meter with its control FIFO, and `phm210-lab serve` on
    it; `url` is the address the server printed, with its token."""

    def __init__(self, sim_options=()):
        self.folder = tempfile.mkdtemp(prefix='phm210-page-')
        self.records = os.path.join(self.folder, 'records')
        os.mkdir(self.records)
        self.control = os.path.join(self.folder, 'control')
        self.sim = subprocess.Popen(
            [arguments.sim, '--control', self.control, *sim_options],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        self.server = None
        try:
            self.port_path = read_line(self.sim.stdout, START_LIMIT_S)
            if not self.port_path:
                raise RuntimeError('the simulated meter gave no port')
            self.start_server('127.0.0.1:0')
        except BaseException:
            self.close()
            raise

    def start_server(self, listen):
        self.server = subprocess.Popen(
            [arguments.lab, '--port', self.port_path, 'serve',
             '--listen', listen,
             '--records', self.records,
             # A still simulated meter: short waits for stable readings
             # keep the titration and the electrode check quick.
             '--interval', '250ms', '--stable', '0.02/1s'],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        line = read_line(self.server.stdout, START_LIMIT_S)
        found = re.search(
            r'((http://127\.0\.0\.1:\d+)/\?token=[0-9a-f]{32})', line)
        if not found:
            raise RuntimeError(f'no address with a token in {line!r}')
        self.url, self.origin = found.group(1), found.group(2)

    def restart(self):
        """`serve` stopped and started again at the same address: a new
        session, with a new token."""
        stop(self.server)
        self.server = None
        self.start_server(self.origin.removeprefix('http://'))

    def tell(self, command):
        """A line to the simulator's control FIFO: it changes the solution."""
        with open(self.control, 'w') as fifo:
            fifo.write(command + '\n')

    def close(self):
        if self.server:
            stop(self.server)
        stop(self.sim)
        shutil.rmtree(self.folder, ignore_errors=True)


def browser(language='en-US', flags=()):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ('--headless', '--no-sandbox', '--disable-dev-shm-usage',
                 '--disable-gpu', '--window-size=1280,800',
                 f'--lang={language}', *flags):
        options.add_argument(flag)
    options.add_experimental_option(
        'prefs', {'intl.accept_languages': language})
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    # The inner size, whatever the window's frame takes.
    driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride', {
        'width': 1280, 'height': 800, 'deviceScaleFactor': 1,
        'mobile': False})
    return driver


# What the page showed, for the message of a wait that failed.
PAGE_SUMMARY = """
return ['ph', 'mv', 'temp', 'stable', 'age', 'meter-state', 'link-state',
        'control-lost', 'message', 'titration-problem', 'electrode-problem']
  .map((id) => {
    const element = document.getElementById(id);
    return `${id}: ${element.hidden ? '(hidden)' : JSON.stringify(element.textContent)}`;
  }).join('; ');
"""


def wait_for(driver, condition, what, limit_s=STEP_LIMIT_S):
    try:
        return WebDriverWait(driver, limit_s, poll_frequency=0.1).until(
            lambda _: condition())
    except TimeoutException:
        raise AssertionError(
            f'{what}: not within {limit_s} s; the page showed '
            f'{driver.execute_script(PAGE_SUMMARY)}') from None


# The page redraws its lists as events come: what a check reads of them is
# read in one go, in the page, never through elements found earlier.
def text_of(driver, element_id):
    return driver.execute_script(
        'const element = document.getElementById(arguments[0]);'
        'return element ? element.textContent : null;', element_id)


def shown(driver, element_id):
    return driver.execute_script(
        'const element = document.getElementById(arguments[0]);'
        'return Boolean(element) && element.getClientRects().length > 0;',
        element_id)


def texts(driver, selector):
    """The text of each element the CSS selector finds."""
    return driver.execute_script(
        'return Array.from(document.querySelectorAll(arguments[0]),'
        ' (element) => element.textContent);', selector)


def table_rows(driver, table_id):
    """A table's body, a list of cell texts per row."""
    return driver.execute_script(
        'return Array.from(document.querySelectorAll(`#${arguments[0]} tbody tr`),'
        ' (row) => Array.from(row.cells, (cell) => cell.textContent));',
        table_id)


def has_class(driver, element_id, name):
    return driver.execute_script(
        'return document.getElementById(arguments[0]).classList'
        '.contains(arguments[1]);', element_id, name)


def screenshot(driver, name, settled=True):
    """`settled`: the live view's picture waits for a settled reading,
    where one comes in time; other pages are taken as they are."""
    folder = arguments.screenshots
    if folder:
        try:
            if settled:
                WebDriverWait(driver, 30, poll_frequency=0.2).until(
                    lambda _: has_class(driver, 'stable', 'is-stable'))
        except TimeoutException:
            pass
        os.makedirs(folder, exist_ok=True)
        driver.save_screenshot(os.path.join(folder, name))


# Each span button of the live chart: whether it is pressed, for a screen
# reader, and whether it bears a mark, for an eye that tells no colours.
RANGE_MARKS = """
return Array.from(document.querySelectorAll('#range button'), (button) => [
  button.getAttribute('aria-pressed'),
  getComputedStyle(button, '::before').content !== 'none']);
"""

# The sizes the page is read at: a projector and a phone.
READING_SIZES = {'projector': (1024, 768), 'phone': (390, 844)}


def resize(driver, width, height):
    """The page as a screen of that size shows it; under 600 px wide, as a
    phone does."""
    driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride', {
        'width': width, 'height': height, 'deviceScaleFactor': 1,
        'mobile': width < 600})


def assert_accessible(test, driver, state):
    """axe-core finds no serious or critical violation in the page as it
    is now; the state's picture is kept."""
    screenshot(driver, f'{state}.png', settled=False)
    found = accessibility.violations(driver, arguments.axe)
    test.assertEqual(found, [], f'{state}:\n{accessibility.described(found)}')


def file_text(path):
    with open(path, encoding='utf-8') as file:
        return file.read()


def results(driver, list_id):
    """A results list of the page, term to value."""
    return dict(zip(texts(driver, f'#{list_id} dt'),
                    texts(driver, f'#{list_id} dd')))


def choose_mode(driver, mode, fields=()):
    """Picks a mode in the page's form, fills its fields, and switches."""
    driver.find_element(
        By.CSS_SELECTOR, f'#mode-form input[value="{mode}"]').click()
    for field_id, value in fields:
        field = driver.find_element(By.ID, field_id)
        field.clear()
        field.send_keys(value)
    driver.find_element(By.ID, 'mode-apply').click()


def measure_buffers(driver, meter, buffers=('4.01', '7.00', '10.01')):
    """Puts the electrode in each buffer in turn, measures it from the
    page, and waits for the verdict."""
    for done, buffer in enumerate(buffers, start=1):
        meter.tell(f'buffer {buffer}')
        wait_for(driver, lambda: driver.find_element(
            By.ID, 'next-buffer').is_enabled(), 'the next buffer button')
        driver.find_element(By.ID, 'next-buffer').click()
        wait_for(driver, lambda: len(texts(
            driver, '#buffer-list li.buffer-done')) == done,
            f'pH {buffer} measured')
    wait_for(driver, lambda: shown(driver, 'verdict'), 'the verdict')


# The points of the titration chart, as the chart itself holds them.
CHART_POINTS = """
const chart = Chart.getChart(document.getElementById('curve-chart'));
return chart.data.datasets.map((set) => set.data.length);
"""

# A POST made by the page's own script, as a visitor could type into the
# console: what the server answers it.
POST_FROM_PAGE = """
const done = arguments[arguments.length - 1];
fetch('/api/titration/point', {method: 'POST',
    headers: {'Content-Type': 'application/json'},
    body: JSON.stringify({volume_ml: 1})})
  .then(async (response) => done([response.status, await response.text()]))
  .catch((error) => done([0, String(error)]));
"""


# The live chart's samples: seq, elapsed seconds and pH of each.
LIVE_SAMPLES = """
const chart = Chart.getChart(document.getElementById('live-chart'));
return chart.data.datasets[0].data.map((sample) => [sample.seq, sample.x, sample.ph]);
"""


def significant_digits(figure):
    """How many significant digits a written figure has: 0.0010 has two."""
    return len(figure.replace('.', '').replace(',', '').lstrip('0'))


def decimals(figure):
    return len(re.split('[.,]', figure)[1]) if re.search('[.,]', figure) else 0


FETCH_FROM_PAGE = """
const done = arguments[arguments.length - 1];
fetch(arguments[0])
  .then(async (response) => done([response.status, await response.text()]))
  .catch((error) => done([0, String(error)]));
"""


# Installed before the page's own scripts: every breach of the server's
# Content-Security-Policy, so that a page that needs more than its own
# scripts is seen.
WATCH_POLICY = """
window.policyBreaches = [];
document.addEventListener('securitypolicyviolation', (event) =>
  window.policyBreaches.push(`${event.violatedDirective} ${event.blockedURI}`));
"""


# What the page says of each state, word for word, in each of its
# languages; the ages and the spoken pH as patterns.
WORDS = {
    'en-US': {
        'ph': '7.01',
        'not answering': 'Meter not answering',
        'unreadable': 'The meter answers, but its replies cannot be read',
        'last value': r'^last value (\d+) s ago$',
        'spoken': r'^pH (\d+\.\d\d)$',
        'session changed':
            'phm210-lab serve was started again: this is a new session, '
            'and this page no longer controls it. To control it, open the '
            'address serve printed at its start, with its new token.',
        'token refused':
            'The token of this page is not this session’s: the page only '
            'shows. To control the session, open the address serve printed '
            'at its start, with its token.',
    },
    'fr-FR': {
        'ph': '7,01',
        'not answering': 'Le pH-mètre ne répond pas',
        'unreadable': 'Le pH-mètre répond, mais ses réponses sont illisibles',
        'last value': r'^dernière valeur il y a (\d+) s$',
        'spoken': r'^pH (\d+,\d\d)$',
        'session changed':
            'phm210-lab serve a été relancé : c’est une nouvelle session, et '
            'cette page ne la pilote plus. Pour la piloter, ouvrez l’adresse '
            'affichée par serve à son démarrage, avec son nouveau jeton.',
        'token refused':
            'Le jeton de cette page n’est pas celui de cette session : la '
            'page ne fait qu’afficher. Pour piloter la session, ouvrez '
            'l’adresse affichée par serve à son démarrage, avec son jeton.',
    },
}


def last_value_age(driver, language):
    """The seconds the page says its last value is old; None when it says
    no such thing."""
    found = re.match(WORDS[language]['last value'],
                     text_of(driver, 'age') or '')
    return int(found.group(1)) if found else None


# Installed in a page: each new text of the spoken pH and of the digits.
WATCH_SPOKEN = """
window.seen = {spoken: [], digits: []};
for (const [id, list] of [['ph-spoken', window.seen.spoken], ['ph', window.seen.digits]]) {
  const element = document.getElementById(id);
  new MutationObserver(() => {
    if (list[list.length - 1] !== element.textContent) list.push(element.textContent);
  }).observe(element, {childList: true, characterData: true, subtree: true});
}
"""

# The sizes a room looks at the page on: a phone, a projector, a laptop.
SCREEN_SIZES = ((390, 844), (1024, 768), (1280, 800))


# What sticks out at the page's size: the document wider than the window,
# and each visible element of the header and the panels whose right edge is
# past its parent's (a parent that scrolls or clips holds its content).
OVERFLOWS = """
const found = [];
const root = document.documentElement;
if (root.scrollWidth > window.innerWidth) {
  found.push(`the document is ${root.scrollWidth} px wide in ${window.innerWidth}`);
}
const holds = (element) => ['auto', 'scroll', 'hidden', 'clip']
  .includes(getComputedStyle(element).overflowX);
for (const element of document.querySelectorAll('.top *, .panel, .panel *')) {
  const parent = element.parentElement;
  if (element.getClientRects().length === 0 || holds(parent)) continue;
  const name = (node) => node.id ? `#${node.id}` : `${node.tagName.toLowerCase()}.${node.className}`;
  const right = element.getBoundingClientRect().right;
  const limit = parent.getBoundingClientRect().right;
  if (right > limit + 0.5) {
    found.push(`${name(element)} ends at ${right.toFixed(1)} px, past ${name(parent)} at ${limit.toFixed(1)}`);
  }
  // A line of text wider than its box, which no child's edge shows.
  if (element.clientWidth > 0 && element.scrollWidth > element.clientWidth + 1 && !holds(element)
      && !['INPUT', 'SELECT', 'TEXTAREA'].includes(element.tagName)) {
    found.push(`${name(element)}'s content is ${element.scrollWidth} px wide in ${element.clientWidth}`);
  }
}
return found;
"""

# The labels of each scale of a chart, as the chart drew them.
TICK_LABELS = """
const chart = Chart.getChart(document.getElementById(arguments[0]));
const labels = {};
for (const [id, scale] of Object.entries(chart.scales)) {
  labels[id] = scale.ticks.map((tick) => [].concat(tick.label).join(' '));
}
return labels;
"""

# The tooltip of a chart's first dataset at its point `arguments[1]`, as
# it would show on pointing there: its title and its lines.
TOOLTIP_LINES = """
const chart = Chart.getChart(document.getElementById(arguments[0]));
const element = chart.getDatasetMeta(0).data[arguments[1]];
chart.tooltip.setActiveElements([{datasetIndex: 0, index: arguments[1]}],
                                {x: element.x, y: element.y});
chart.update();
const lines = [...chart.tooltip.title,
               ...chart.tooltip.body.flatMap((part) => part.lines)];
chart.tooltip.setActiveElements([], {x: 0, y: 0});
chart.update();
return lines;
"""

# A chart's value axes, each the room between its rotated title and its
# tick labels, in pixels (negative: on top of each other), and whether it
# has its title.
AXIS_TITLE_CLEARANCE = """
const chart = Chart.getChart(document.getElementById(arguments[0]));
const room = {};
for (const [id, scale] of Object.entries(chart.scales)) {
  if (scale.isHorizontal() || scale.width === 0 || !scale.ticks.length) continue;
  const options = scale.options;
  chart.ctx.save();
  chart.ctx.font = Chart.helpers.toFont(options.ticks.font).string;
  const widest = Math.max(...scale.ticks.map((tick) => chart.ctx.measureText(String(tick.label)).width));
  chart.ctx.restore();
  const title = !options.title.display ? 0 : Chart.helpers.toFont(options.title.font).lineHeight
    + Chart.helpers.toPadding(options.title.padding).height;
  const labels = widest + options.ticks.padding + (options.grid.drawTicks ? options.grid.tickLength : 0);
  room[id] = [scale.width - title - labels, options.title.display];
}
return room;
"""

# A number written with a dot for its decimal mark: "4.01", "pH 7.0".
DOTTED_NUMBER = re.compile(r'\d\.\d')



def long_record_name(language):
    """A record name of the most characters the page takes, with nowhere a
    line may break, one for each language: the same server keeps both."""
    name = f'Titration_of_acetic_acid_by_group_4b_on_the_fourteenth_of_Dec_{language[:2]}'
    assert len(name) == 64
    return name


class PageTest(unittest.TestCase):
    def setUp(self):
        self.meters = []
        self.drivers = []

    def tearDown(self):
        for driver in self.drivers:
            driver.quit()
        for meter in self.meters:
            meter.close()

    def serve(self, *sim_options):
        meter = ServedMeter(sim_options)
        self.meters.append(meter)
        return meter

    def open(self, url, language='en-US'):
        driver = browser(language)
        self.drivers.append(driver)
        driver.get(url)
        return driver

    def test_digits_follow_the_meter(self):
        meter = self.serve('--ph', '7.01', '--mv', '-12', '--temp', '25')
        driver = self.open(meter.url)
        wait_for(driver, lambda: text_of(driver, 'ph') == '7.01',
                 'the first reading')
        self.assertEqual(text_of(driver, 'mv'), '-12')
        self.assertEqual(text_of(driver, 'temp'), '25.0')
        meter.tell('ph 9.5')
        meter.tell('temp 21')
        wait_for(driver, lambda: text_of(driver, 'ph') == '9.50',
                 'pH 9.50 after the change')
        wait_for(driver, lambda: text_of(driver, 'temp') == '21.0',
                 '21.0 degrees after the change')
        # The reading is fresh and, the meter still, stable again.
        wait_for(driver, lambda: has_class(driver, 'stable', 'is-stable'),
                 'the stable mark')
        self.assertRegex(text_of(driver, 'age'), r'^[0-9] s ago$')
        self.assertFalse(shown(driver, 'meter-state'))
        self.assertFalse(shown(driver, 'view-only'))
        screenshot(driver, 'watch.png')

        # A meter that stops answering: said so, the last digits greyed.
        meter.tell('silent 1')
        wait_for(driver, lambda: shown(driver, 'meter-state'),
                 'the meter not answering')
        self.assertEqual(text_of(driver, 'meter-state'), 'Meter not answering')
        self.assertTrue(has_class(driver, 'reading', 'stale'))
        # The last digits stay, greyed, with their age.
        time.sleep(2)
        self.assertEqual([text_of(driver, name) for name in ('ph', 'temp')],
                         ['9.50', '21.0'])
        self.assertRegex(text_of(driver, 'age'), r'^last value [1-9]\d* s ago$')
        meter.tell('silent 0')
        wait_for(driver, lambda: not shown(driver, 'meter-state'),
                 'the meter answering again')
        wait_for(driver, lambda: not has_class(driver, 'reading', 'stale'),
                 'fresh digits again')

    def open_in_each_language(self, url):
        return {language: self.open(url, language) for language in WORDS}

    def test_a_silent_or_garbled_meter_is_said_with_its_last_value(self):
        meter = self.serve('--ph', '7.01', '--mv', '-12', '--temp', '25')
        drivers = self.open_in_each_language(meter.url)
        for language, driver in drivers.items():
            wait_for(driver, lambda: text_of(driver, 'ph')
                     == WORDS[language]['ph'], 'the first reading')

        meter.tell('silent 1')
        for language, driver in drivers.items():
            with self.subTest(language=language, meter='silent'):
                wait_for(driver, lambda: shown(driver, 'meter-state'),
                         'the meter not answering')
                self.assertEqual(text_of(driver, 'meter-state'),
                                 WORDS[language]['not answering'])
                # The digits stay, with the age of the value they show,
                # counting on.
                first = wait_for(
                    driver, lambda: last_value_age(driver, language),
                    'the last value\'s age')
                wait_for(driver, lambda: (last_value_age(driver, language)
                                          or 0) > first,
                         'the last value\'s age counting on')
                self.assertEqual(text_of(driver, 'ph'),
                                 WORDS[language]['ph'])
                screenshot(driver, f'meter-silent-{language}.png',
                           settled=False)
        # A page opened while the meter is silent shows the last value and
        # its age too, not the age of a sample without a value.
        driver = drivers['en-US']
        before = last_value_age(driver, 'en-US')
        driver.refresh()
        wait_for(driver, lambda: (last_value_age(driver, 'en-US') or -1)
                 >= before, 'the last value\'s age after a reload')
        self.assertEqual(text_of(driver, 'ph'), '7.01')
        self.assertEqual(text_of(driver, 'meter-state'),
                         WORDS['en-US']['not answering'])

        meter.tell('silent 0')
        for driver in drivers.values():
            wait_for(driver, lambda: not shown(driver, 'meter-state'),
                     'the meter answering again')
        meter.tell('garble 1')
        for language, driver in drivers.items():
            with self.subTest(language=language, meter='garbled'):
                wait_for(driver, lambda: text_of(driver, 'meter-state')
                         == WORDS[language]['unreadable']
                         and shown(driver, 'meter-state'),
                         'the replies said to be unreadable')
                wait_for(driver, lambda: last_value_age(driver, language),
                         'the last value\'s age')
                self.assertEqual(text_of(driver, 'ph'),
                                 WORDS[language]['ph'])
                self.assertTrue(has_class(driver, 'reading', 'stale'))
                screenshot(driver, f'meter-unreadable-{language}.png',
                           settled=False)
        meter.tell('garble 0')
        for driver in drivers.values():
            wait_for(driver, lambda: not shown(driver, 'meter-state'),
                     'readable replies again')

    def test_a_page_whose_server_was_started_again_says_so(self):
        meter = self.serve('--ph', '7.01')
        drivers = self.open_in_each_language(meter.url)
        for driver in drivers.values():
            wait_for(driver, lambda: shown(driver, 'mode-form'),
                     'the controls')
            self.assertFalse(shown(driver, 'control-lost'))
        first_url = meter.url
        meter.restart()
        self.assertNotEqual(meter.url, first_url)
        for language, driver in drivers.items():
            with self.subTest(language=language):
                wait_for(driver, lambda: shown(driver, 'control-lost'),
                         'the session said to have changed')
                self.assertEqual(text_of(driver, 'control-lost'),
                                 WORDS[language]['session changed'])
                self.assertTrue(shown(driver, 'view-only'))
                self.assertFalse(shown(driver, 'mode-form'))
                screenshot(driver, f'session-changed-{language}.png',
                           settled=False)
        # A reload still tells the old session's token from a wrong one.
        driver = drivers['en-US']
        driver.refresh()
        wait_for(driver, lambda: shown(driver, 'control-lost'),
                 'the session changed, after a reload')
        self.assertEqual(text_of(driver, 'control-lost'),
                         WORDS['en-US']['session changed'])
        # The new address gives control back.
        driver.get(meter.url)
        wait_for(driver, lambda: shown(driver, 'mode-form'),
                 'the controls again')
        self.assertFalse(shown(driver, 'control-lost'))
        # A token that never controlled a session is not called an old
        # session's.
        driver = drivers['fr-FR']
        driver.get(re.sub(r'token=.*', 'token=' + '0' * 32, meter.url))
        wait_for(driver, lambda: text_of(driver, 'control-lost')
                 == WORDS['fr-FR']['token refused']
                 and shown(driver, 'control-lost'), 'the token refused')
        self.assertFalse(shown(driver, 'mode-form'))

    def test_the_ph_is_spoken_now_and_then(self):
        # A reading four times a second, each one different.
        meter = self.serve('--ph', '7.00', '--noise', 'ph:0.05', '--seed', '1')
        drivers = self.open_in_each_language(meter.url)
        for driver in drivers.values():
            wait_for(driver, lambda: re.match(
                r'^\d+[.,]\d\d$', text_of(driver, 'ph')), 'a reading')
            driver.execute_script(WATCH_SPOKEN)
        watched_s = 15
        time.sleep(watched_s)
        for language, driver in drivers.items():
            with self.subTest(language=language):
                element = driver.find_element(By.ID, 'ph-spoken')
                self.assertEqual(element.get_attribute('aria-live'), 'polite')
                seen = driver.execute_script('return window.seen')
                # The digits follow every reading, the spoken pH one every
                # five seconds at most.
                self.assertGreaterEqual(len(seen['digits']), 10, seen)
                self.assertGreaterEqual(len(seen['spoken']), 2, seen)
                self.assertLessEqual(len(seen['spoken']), watched_s // 5 + 2,
                                     seen)
                for said in seen['spoken']:
                    found = re.match(WORDS[language]['spoken'], said)
                    self.assertTrue(found, seen)
                    self.assertAlmostEqual(
                        float(found.group(1).replace(',', '.')), 7, delta=0.5)
                # Not shown: it is for screen readers.
                self.assertLessEqual(element.size['width'], 1)

    def test_a_page_opened_late_shows_the_whole_session(self):
        meter = self.serve('--ph', '6.5')
        # The session's first readings, before any page is open.
        time.sleep(2)
        meter.tell('ph 8')
        time.sleep(1)
        driver = self.open(meter.url)
        wait_for(driver, lambda: text_of(driver, 'ph') == '8.00',
                 'the latest reading')
        wait_for(driver, lambda: len(driver.execute_script(LIVE_SAMPLES)) > 12,
                 'the chart from the session\'s start')
        samples = driver.execute_script(LIVE_SAMPLES)
        seqs = [sample[0] for sample in samples]
        self.assertEqual(seqs[0], 1, samples)
        # In order and none twice: the history, then the stream.
        self.assertEqual(seqs, sorted(set(seqs)), samples)
        # None of the session's readings missing either.
        status, body = driver.execute_async_script(FETCH_FROM_PAGE,
                                                   '/api/history')
        self.assertEqual(status, 200, body)
        history = json.loads(body)['seq']
        # The history is asked for after the page's samples were read: a
        # reading may have come since, to the one and not yet to the other.
        last = min(seqs[-1], history[-1])
        self.assertEqual([seq for seq in seqs if seq <= last],
                         [seq for seq in history if seq <= last])
        self.assertLess(samples[0][1], 0.5, samples)
        phs = [sample[2] for sample in samples]
        self.assertEqual(phs[0], 6.5, samples)
        self.assertIn(8, phs, samples)

    def test_a_titration_typed_into_the_page(self):
        # 25 mL of acetic acid at 0.1 mol/L, 0.1 mol/L base: the equivalence
        # point at 25 mL.
        meter = self.serve('--acid', '0.1:25:4.76', '--base', '0.1',
                           '--electrode', '97:8')
        driver = self.open(meter.url)
        wait_for(driver, lambda: shown(driver, 'mode-form'), 'the controls')
        choose_mode(driver, 'titration', [('titrant', '0.1'), ('sample', '25')])
        wait_for(driver, lambda: shown(driver, 'volume'), 'the volume field')
        volumes = ['0', '2', '4', '8', '12', '13', '16', '20', '22', '23',
                   '24', '24.5', '25', '25.5', '26', '27', '30']
        field = driver.find_element(By.ID, 'volume')
        for count, volume in enumerate(volumes, start=1):
            meter.tell(f'volume {volume}')
            field.send_keys(volume + Keys.ENTER)
            wait_for(driver, lambda: len(table_rows(driver, 'points')) == count,
                     f'point {count} ({volume} mL) in the table')
        self.assertEqual(driver.execute_script(CHART_POINTS)[0], len(volumes))
        equivalence = wait_for(driver, lambda: re.match(
            r'^(\d+\.\d+)\s±\s(\d+\.\d+) mL at pH (\d+\.\d+)$',
            text_of(driver, 'equivalence-1') or ''), 'the equivalence point')
        volume, uncertainty, ph = equivalence.groups()
        self.assertAlmostEqual(float(volume), 25.0, delta=0.5)
        self.assertLess(float(uncertainty), 1.0)
        self.assertAlmostEqual(float(ph), 8.7, delta=0.5)
        # The other results, each with its uncertainty.
        pka = re.match(r'^(\d+\.\d+)\s±\s(\d+\.\d+)$',
                       results(driver, 'analysis')['pKa (half equivalence)'])
        self.assertTrue(pka, results(driver, 'analysis'))
        self.assertAlmostEqual(float(pka.group(1)), 4.76, delta=0.1)
        # The fit of the whole curve: the model in words, each figure with
        # its uncertainty to two significant digits and the value to the
        # same place.
        fit = results(driver, 'analysis')['fit of the whole curve']
        found = re.match(
            r'^weak acid, one proton, pKa\s(\d+\.\d+)\s±\s(\d+\.\d+), '
            r'(\d+\.\d+)\s±\s(\d+\.\d+) mol/L, residual \d+\.\d{3} pH$', fit)
        self.assertTrue(found, fit)
        for value, uncertainty in (found.group(1, 2), found.group(3, 4)):
            self.assertEqual(significant_digits(uncertainty), 2, fit)
            self.assertEqual(decimals(value), decimals(uncertainty), fit)
        # The chart shows the equivalence point too, on the curve.
        wait_for(driver, lambda: driver.execute_script(CHART_POINTS)[2] == 1,
                 'the equivalence point on the chart')
        screenshot(driver, 'titration.png')

        # "u" in the field takes the last point back.
        field.send_keys('u' + Keys.ENTER)
        wait_for(driver, lambda: len(table_rows(driver, 'points'))
                 == len(volumes) - 1, 'the last point taken back')
        self.assertEqual(table_rows(driver, 'points')[-1][1], '27.00')
        self.assertEqual(driver.execute_script(CHART_POINTS)[0],
                         len(volumes) - 1)

    def test_an_electrode_checked_through_the_page(self):
        # An electrode at 97 % of the ideal slope, 8 mV off.
        meter = self.serve('--electrode', '97:8')
        driver = self.open(meter.url)
        wait_for(driver, lambda: shown(driver, 'mode-form'), 'the controls')
        choose_mode(driver, 'electrode', [('buffers', '4.01,7.00,10.01')])
        wait_for(driver, lambda: len(texts(driver, '#buffer-list li')) == 3,
                 'three buffers')
        measure_buffers(driver, meter)
        screenshot(driver, 'electrode.png')
        self.assertEqual(text_of(driver, 'verdict'), 'good')
        slope = results(driver, 'electrode-result')['slope']
        percent = re.search(r'\(([\d.]+) %\)', slope)
        self.assertTrue(percent, slope)
        self.assertAlmostEqual(float(percent.group(1)), 97, delta=1.5)
        self.assertFalse(driver.find_element(By.ID, 'next-buffer').is_enabled())

    def test_a_record_started_from_the_page_is_offered(self):
        meter = self.serve('--ph', '4.01')
        driver = self.open(meter.url)
        wait_for(driver, lambda: shown(driver, 'record-form'), 'the controls')
        name = driver.find_element(By.ID, 'record-name')
        name.send_keys('class-3b' + Keys.ENTER)
        wait_for(driver, lambda: text_of(driver, 'record-now')
                 == 'recording to class-3b.csv', 'the record started')
        links = wait_for(driver, lambda: driver.execute_script(
            'return Array.from(document.querySelectorAll("#records a"),'
            ' (link) => [link.textContent, link.href]);'), 'the download link')
        self.assertEqual([text for text, _ in links], ['class-3b.csv'])
        address = links[0][1]
        # A reading or two in it, then stopped.
        path = os.path.join(meter.records, 'class-3b.csv')
        wait_for(driver, lambda: '4.01' in file_text(path),
                 'a reading in the record')
        driver.find_element(By.ID, 'record-stop').click()
        wait_for(driver, lambda: text_of(driver, 'record-now')
                 == 'not recording', 'the record stopped')
        # The same name again is refused, with the server's reason.
        name.send_keys('class-3b' + Keys.ENTER)
        wait_for(driver, lambda: shown(driver, 'message'), 'the refusal')
        self.assertTrue(text_of(driver, 'message').startswith('refused: '))
        # The link gives the file as written.
        status, body = driver.execute_async_script(
            FETCH_FROM_PAGE, address)
        self.assertEqual(status, 200)
        self.assertEqual(body, file_text(path))

    def test_without_the_token_the_page_only_shows(self):
        meter = self.serve('--ph', '6.86')
        wrong = re.sub(r'token=.*', 'token=' + '0' * 32, meter.url)
        for url in (f'{meter.origin}/', wrong):
            with self.subTest(url=url):
                driver = self.open(url)
                wait_for(driver, lambda: text_of(driver, 'ph') == '6.86',
                         'the reading')
                self.assertTrue(shown(driver, 'view-only'))
                for control in ('mode-form', 'record-form', 'volume',
                                'undo-point', 'next-buffer', 'record-start'):
                    self.assertFalse(shown(driver, control), control)
                status, body = driver.execute_async_script(POST_FROM_PAGE)
                self.assertEqual(status, 403, body)
                self.assertIn('error', json.loads(body))

    def test_the_token_leaves_the_address_at_once(self):
        meter = self.serve('--ph', '7.01')
        driver = browser()
        self.drivers.append(driver)
        driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument',
                               {'source': WATCH_POLICY})
        driver.get(meter.url)
        for opening in ('the address with the token', 'a reload'):
            with self.subTest(opening=opening):
                wait_for(driver, lambda: text_of(driver, 'ph') == '7.01',
                         'the reading')
                wait_for(driver, lambda: shown(driver, 'mode-form'),
                         'the controls')
                self.assertNotIn('token', driver.current_url)
                self.assertFalse(shown(driver, 'view-only'))
                self.assertEqual(
                    driver.execute_script('return window.policyBreaches'), [])
            driver.refresh()
        # Control kept: a mode chosen from the reloaded page is taken.
        choose_mode(driver, 'titration')
        wait_for(driver, lambda: shown(driver, 'volume'), 'the volume field')
        screenshot(driver, 'token-gone-from-the-address.png')

    def test_a_french_browser_gets_french(self):
        meter = self.serve('--ph', '7.01', '--mv', '-12', '--temp', '25')
        driver = self.open(meter.url, 'fr-FR')
        wait_for(driver, lambda: text_of(driver, 'ph') == '7,01',
                 'pH with a decimal comma')
        self.assertEqual(text_of(driver, 'temp'), '25,0')
        self.assertEqual(
            driver.find_element(By.TAG_NAME, 'html').get_attribute('lang'),
            'fr')
        self.assertEqual(text_of(driver, 'mode-apply'), 'Changer')
        wait_for(driver, lambda: re.match(r'^il y a \d+ s$',
                                          text_of(driver, 'age') or ''),
                 'the age in French')
        # A volume typed the French way is taken.
        choose_mode(driver, 'titration')
        wait_for(driver, lambda: shown(driver, 'volume'), 'the volume field')
        driver.find_element(By.ID, 'volume').send_keys('2,5' + Keys.ENTER)
        wait_for(driver, lambda: len(table_rows(driver, 'points')) == 1,
                 'the point of 2,5 mL')
        self.assertEqual(table_rows(driver, 'points')[0][1:3],
                         ['2,50', '7,01'])
        # The server's refusal is said in French, its volumes with a comma.
        driver.find_element(By.ID, 'volume').send_keys('1,5' + Keys.ENTER)
        wait_for(driver, lambda: shown(driver, 'message'), 'the refusal')
        self.assertEqual(text_of(driver, 'message'),
                         'refusé : 1,5 mL ne dépasse pas les 2,5 mL du '
                         'dernier point')

    def test_the_analysis_reasons_are_said_in_french(self):
        meter = self.serve('--ph', '7.01', '--mv', '-12', '--temp', '25')
        driver = self.open(meter.url, 'fr-FR')
        wait_for(driver, lambda: shown(driver, 'mode-form'), 'the controls')
        # Without the titrant and the sample, and too few points.
        choose_mode(driver, 'titration')
        wait_for(driver, lambda: shown(driver, 'volume'), 'the volume field')
        field = driver.find_element(By.ID, 'volume')
        for count, volume in enumerate(['0', '0,5', '1,25'], start=1):
            field.send_keys(volume + Keys.ENTER)
            wait_for(driver, lambda: len(table_rows(driver, 'points')) == count,
                     f'point {count} ({volume} mL) in the table')
        needs = ('– (il faut la concentration du titrant et le volume de la '
                 'prise d’essai)')
        shown_results = wait_for(
            driver, lambda: (lambda lines: lines if len(lines) >= 5 else None)(
                results(driver, 'analysis')), 'the analysis with its reasons')
        self.assertEqual(shown_results['estimation de Gran'],
                         '– (moins de 4 points)')
        self.assertEqual(shown_results['concentration de l’acide'],
                         '– (moins de 4 points)')
        self.assertEqual(shown_results['ajustement de la courbe entière'], needs)
        screenshot(driver, 'analysis-reasons-fr.png')
        # A fourth point on the flat curve: no end point, still in French.
        field.send_keys('2' + Keys.ENTER)
        wait_for(driver, lambda: results(driver, 'analysis').get(
            'estimation de Gran') == '– (aucun point d’équivalence reconnu)',
                 'the reason of a curve without an end point')
        panel = text_of(driver, 'analysis')
        self.assertIsNone(re.search(
            r'\b(fewer|than|needs|the|sample|titrant.s|end point|recogni[sz]ed|'
            r'points? between|volume of)\b', panel), panel)
        self.assertIsNone(re.search(r'\d\.\d', panel), panel)
        screenshot(driver, 'analysis-no-end-point-fr.png')
        # A buffer the check cannot recognise: its problem in French too.
        choose_mode(driver, 'electrode', [('buffers', 'auto')])
        wait_for(driver, lambda: driver.find_element(
            By.ID, 'next-buffer').is_enabled(), 'the next buffer button')
        meter.tell('mv 400')
        driver.find_element(By.ID, 'next-buffer').click()
        wait_for(driver, lambda: shown(driver, 'electrode-problem'),
                 'the buffer\'s problem')
        self.assertEqual(text_of(driver, 'electrode-problem'),
                         '400,0 mV à 25,0 °C ne correspond à aucun tampon de '
                         'la série technique')
        screenshot(driver, 'electrode-problem-fr.png')

    def test_french_numbers_have_a_decimal_comma_everywhere(self):
        meter = self.serve('--electrode', '97:8')
        driver = self.open(meter.url, 'fr-FR')
        wait_for(driver, lambda: shown(driver, 'mode-form'), 'the controls')
        # The buffers the French way, as the field offers them.
        driver.find_element(
            By.CSS_SELECTOR, '#mode-form input[value="electrode"]').click()
        self.assertEqual(driver.find_element(By.ID, 'buffers')
                         .get_attribute('value'), '4,01;7,00;10,01')
        choose_mode(driver, 'electrode')
        wait_for(driver, lambda: len(texts(driver, '#buffer-list li')) == 3,
                 'three buffers')
        measure_buffers(driver, meter)
        electrode = driver.execute_script(
            'return document.getElementById("electrode").innerText;')
        self.assertIn('pH 4,01', electrode)
        self.assertIn('pH 10,01', electrode)
        self.assertNotRegex(electrode, DOTTED_NUMBER)
        screenshot(driver, 'french-electrode.png')

        # A few points a half millilitre apart: the curve's axes have
        # decimals to write.
        choose_mode(driver, 'titration')
        wait_for(driver, lambda: shown(driver, 'volume'), 'the volume field')
        field = driver.find_element(By.ID, 'volume')
        for count, volume in enumerate(['0', '0,5', '1', '1,5'], start=1):
            meter.tell(f'ph {7 + count / 8}')
            field.send_keys(volume + Keys.ENTER)
            wait_for(driver, lambda: len(table_rows(driver, 'points')) == count,
                     f'point {count} ({volume} mL) in the table')
        self.assertNotRegex(driver.execute_script(
            'return document.getElementById("titration").innerText;'),
            DOTTED_NUMBER)
        curve = driver.execute_script(TICK_LABELS, 'curve-chart')
        self.assertTrue([label for label in curve['x'] if ',' in label],
                        curve)
        live = driver.execute_script(TICK_LABELS, 'live-chart')
        for labels in (*curve.values(), *live.values()):
            self.assertFalse([label for label in labels
                              if DOTTED_NUMBER.search(label)], (curve, live))
        # What a pointer over a point shows.
        for chart in ('curve-chart', 'live-chart'):
            lines = driver.execute_script(TOOLTIP_LINES, chart, 1)
            self.assertTrue(lines, chart)
            self.assertFalse([line for line in lines
                              if DOTTED_NUMBER.search(line)], (chart, lines))
        self.assertEqual(driver.execute_script(TOOLTIP_LINES, 'curve-chart', 1),
                         ['0,50 mL', 'pH\u00a0: 7,25'])
        screenshot(driver, 'french-titration.png')

    def test_the_time_axis_labels_each_moment_once(self):
        meter = self.serve('--ph', '7.01')
        driver = self.open(meter.url)
        # The first seconds of a session, then a minute's worth of the "all"
        # range drawn over a wider chart than there is time.
        seen = set()
        end = time.monotonic() + 6
        while time.monotonic() < end:
            labels = driver.execute_script(TICK_LABELS, 'live-chart')['x']
            self.assertEqual(len(labels), len(set(labels)), labels)
            seen.update(labels)
            time.sleep(0.25)
        self.assertTrue({'0:00', '0:01', '0:02', '0:03'} <= seen, seen)
        resize(driver, 390, 844)
        labels = driver.execute_script(TICK_LABELS, 'live-chart')['x']
        self.assertEqual(len(labels), len(set(labels)), labels)

    def check_layout(self, driver, language, state):
        """At each size: nothing wider than its box, the live chart's axis
        titles clear of their labels; a picture of each."""
        for width, height in SCREEN_SIZES:
            with self.subTest(language=language, state=state,
                              size=(width, height)):
                resize(driver, width, height)
                # The charts follow the new size at the next frame.
                driver.execute_async_script(
                    'requestAnimationFrame(() => requestAnimationFrame('
                    'arguments[arguments.length - 1]));')
                self.assertEqual(driver.execute_script(OVERFLOWS), [])
                # pH and mV, each with its title: the temperature's line is
                # hidden until asked for.
                axes = {'live-chart': ['mv', 'ph']}
                if state == 'titration':
                    axes['curve-chart'] = ['ph', 'slope']
                for chart, ids in axes.items():
                    room = driver.execute_script(AXIS_TITLE_CLEARANCE, chart)
                    self.assertEqual(sorted(room), ids, chart)
                    self.assertTrue(all(pixels >= 0 and titled
                                        for pixels, titled in room.values()),
                                    (chart, room))
                screenshot(driver, f'layout-{state}-{language[:2]}-'
                                   f'{width}x{height}.png')

    def test_the_layout_holds_on_a_phone_and_a_projector(self):
        self.maxDiff = None
        meter = self.serve('--ph', '7.01', '--mv', '-12', '--temp', '25')
        for language in ('en-US', 'fr-FR'):
            driver = self.open(meter.url, language)
            wait_for(driver, lambda: shown(driver, 'record-form'),
                     'the controls')
            # A record of the longest name, its link in the list.
            name = long_record_name(language)
            driver.find_element(By.ID, 'record-name').send_keys(
                name + Keys.ENTER)
            wait_for(driver, lambda: name in (
                text_of(driver, 'record-now') or ''), 'the record started')
            wait_for(driver, lambda: name + '.csv' in texts(
                driver, '#records a'), 'the record\'s link')
            self.check_layout(driver, language, 'watch')
            driver.find_element(By.ID, 'record-stop').click()
            wait_for(driver, lambda: not driver.find_element(
                By.ID, 'record-stop').is_enabled(), 'the record stopped')

            # A titration of two points, its table open.
            choose_mode(driver, 'titration', [('titrant', '0.1'),
                                              ('sample', '25')])
            wait_for(driver, lambda: shown(driver, 'volume'),
                     'the volume field')
            for count, volume in enumerate(['0', '12.5'], start=1):
                driver.find_element(By.ID, 'volume').send_keys(
                    volume + Keys.ENTER)
                wait_for(driver, lambda: len(table_rows(driver, 'points'))
                         == count, f'point {count} in the table')
            driver.execute_script(
                'document.querySelector(".points-box").open = true;')
            self.check_layout(driver, language, 'titration')

            # An electrode check waiting for its first buffer.
            choose_mode(driver, 'electrode', [('buffers', '4.01,7.00,10.01')])
            wait_for(driver, lambda: len(texts(driver, '#buffer-list li'))
                     == 3, 'three buffers')
            self.check_layout(driver, language, 'electrode')
            # Back to watching, where the next language's record may start.
            choose_mode(driver, 'watch')
            wait_for(driver, lambda: not shown(driver, 'electrode'),
                     'the electrode check ended')


    def test_each_state_passes_the_accessibility_check(self):
        meter = self.serve('--acid', '0.1:25:4.76', '--base', '0.1',
                           '--electrode', '97:8')
        port = re.search(r':(\d+)$', meter.origin).group(1)
        for language, suffix in (('en-US', 'en'), ('fr-FR', 'fr')):
            driver = self.open(meter.url, language)
            wait_for(driver, lambda: shown(driver, 'mode-form'),
                     'the controls')
            for size, (width, height) in READING_SIZES.items():
                resize(driver, width, height)
                assert_accessible(self, driver, f'watch-{size}-{suffix}')
            # The chart's chosen span is said by more than its colour.
            driver.find_element(
                By.CSS_SELECTOR, '#range button[data-range="1800"]').click()
            self.assertEqual(driver.execute_script(RANGE_MARKS),
                             [['false', False], ['true', True],
                              ['false', False]])
            driver.find_element(
                By.CSS_SELECTOR, '#range button[data-range="300"]').click()
            choose_mode(driver, 'titration', [('titrant', '0.1'),
                                              ('sample', '25')])
            wait_for(driver, lambda: shown(driver, 'volume'),
                     'the volume field')
            field = driver.find_element(By.ID, 'volume')
            for count, volume in enumerate(('0', '5', '10'), start=1):
                field.send_keys(volume + Keys.ENTER)
                wait_for(driver,
                         lambda: len(table_rows(driver, 'points')) == count,
                         f'point {count} in the table')
            # A refusal on show: a volume that goes back.
            field.send_keys('1' + Keys.ENTER)
            wait_for(driver, lambda: shown(driver, 'message'), 'the refusal')
            for size, (width, height) in READING_SIZES.items():
                resize(driver, width, height)
                assert_accessible(self, driver, f'titration-{size}-{suffix}')
            resize(driver, 1024, 768)
            choose_mode(driver, 'electrode',
                        [('buffers', '4.01,7.00,10.01')])
            wait_for(driver, lambda: len(texts(driver, '#buffer-list li'))
                     == 3, 'three buffers')
            assert_accessible(self, driver, f'electrode-projector-{suffix}')
            choose_mode(driver, 'watch')
            wait_for(driver, lambda: not shown(driver, 'buffer-list'),
                     'the watch mode')

            viewer = self.open(f'{meter.origin}/', language)
            wait_for(viewer, lambda: shown(viewer, 'view-only'),
                     'the view-only note')
            assert_accessible(self, viewer, f'view-only-{suffix}')

            # A student who opened the page by the computer's name.
            stranger = browser(language, (
                '--host-resolver-rules=MAP teacher-pc 127.0.0.1',))
            self.drivers.append(stranger)
            stranger.get(f'http://teacher-pc:{port}/')
            assert_accessible(self, stranger, f'computer-name-{suffix}')


def check_prerequisites():
    if not os.path.isfile(arguments.axe):
        # make test installs it; a missing one is a fault of the set-up, not
        # a reason to skip the checks in silence.
        sys.exit(f'{arguments.axe} is missing: make test installs axe-core '
                 '(tools/setup/ensure-npm-packages.sh BUILD_DIR)')
    if webdriver is None:
        not_run('needs python3-selenium (Debian package python3-selenium)')
    for path, package in ((CHROMIUM, 'chromium'),
                          (CHROMEDRIVER, 'chromium-driver')):
        if not os.access(path, os.X_OK):
            not_run(f'needs {path} (Debian package {package})')
    served = subprocess.run([arguments.lab, 'help', 'serve'],
                            stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, check=False)
    if served.returncode != 0:
        not_run(f'{arguments.lab} was built without the serve command '
                '(the build summary says why)')


def parsed_arguments():
    """The programs under test and where screenshots go; the rest is
    unittest's."""
    parser = argparse.ArgumentParser()
    parser.add_argument('--lab', required=True)
    parser.add_argument('--sim', required=True)
    parser.add_argument('--screenshots',
                        default=os.environ.get('PHM210_SCREENSHOTS'))
    # axe-core's script, for the accessibility checks.
    parser.add_argument('--axe', required=True)
    return parser.parse_known_args()


def part_of_the_cases(part):
    """The cases of part K of N ("K/N"): every Nth, from the Kth, in the
    order of their names, so that a case added lands in one part."""
    found = re.fullmatch(r'([1-9][0-9]*)/([1-9][0-9]*)', part)
    if not found or int(found.group(1)) > int(found.group(2)):
        sys.exit(f'--part {part!r}: K/N, K from 1 to N')
    k, n = int(found.group(1)), int(found.group(2))
    names = sorted(unittest.defaultTestLoader.getTestCaseNames(PageTest))
    return unittest.TestSuite(PageTest(name) for name in names[k - 1::n])


def main():
    global arguments
    parser = argparse.ArgumentParser(add_help=False)
    # The cases run in several processes at once, each a part of them.
    parser.add_argument('--part')
    part, others = parser.parse_known_args()
    sys.argv[1:] = others
    arguments, rest = parsed_arguments()
    check_prerequisites()
    if part.part:
        result = unittest.TextTestRunner(verbosity=2).run(
            part_of_the_cases(part.part))
        sys.exit(0 if result.wasSuccessful() else 1)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == '__main__':
    main()
