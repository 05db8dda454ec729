"""axe-core's accessibility check of the page a browser test has open.

axe-core comes from the npm registry (tools/setup/npm/package.json);
`make test` installs it into the build, and CMake hands its path to the
browser tests.
"""

# What a reader of the page cannot get past; axe-core's lesser impacts
# ("moderate", "minor") are advice.
BLOCKING = ('serious', 'critical')

# Runs axe-core in the page and hands its violations back, each with the
# first few elements it names: enough to find them, short enough to read.
RUN_AXE = """
const done = arguments[arguments.length - 1];
axe.run(document, {resultTypes: ['violations']})
  .then((result) => done(result.violations.map((violation) => ({
    id: violation.id,
    impact: violation.impact,
    help: violation.help,
    elements: violation.nodes.slice(0, 3).map((node) => node.target.join(' ')),
  }))))
  .catch((error) => done([{id: 'axe-failed', impact: 'critical',
                           help: String(error), elements: []}]));
"""

_sources = {}


def violations(driver, axe_path):
    """The serious and critical violations axe-core finds in the page as it
    is now: a list of (rule, impact, help, elements)."""
    if axe_path not in _sources:
        with open(axe_path, encoding='utf-8') as source:
            _sources[axe_path] = source.read()
    if not driver.execute_script('return typeof axe !== "undefined";'):
        driver.execute_script(_sources[axe_path])
    driver.set_script_timeout(120)
    found = driver.execute_async_script(RUN_AXE)
    return [violation for violation in found
            if violation['impact'] in BLOCKING]


def described(found):
    """The violations, one a line, for a failed check's message."""
    return '\n'.join(
        f"{v['impact']}: {v['id']}: {v['help']} ({'; '.join(v['elements'])})"
        for v in found)
