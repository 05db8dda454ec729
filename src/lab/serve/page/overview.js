// The classroom overview: a tile for each meter that publishes under the
// pattern, kept up to date from the event stream. Everything a meter sent
// is shown as text, never as markup. Readings are drawn in batches, once a
// frame at most, so that no rate of events freezes the projected page.
"use strict";

const french = (navigator.language || "en").toLowerCase().startsWith("fr");
const words = french
  ? {
      title: "Vue d'ensemble phm210-lab",
      waiting: "En attente des appareils...",
      online: "en ligne",
      offline: "hors ligne",
      unknown: "état inconnu",
      stable: "stable",
      noReading: "pas encore de mesure",
      ago: (age) => `il y a ${age} s`,
      lost: "connexion perdue, nouvel essai...",
      leftOut: (count) => `${count} appareil(s) de plus non affiché(s) : trop d'appareils publient`,
      ignored: (count) => `${count} valeur(s) hors de la plage d'un appareil ignorée(s)`,
      layout: "Disposition",
      layoutAuto: "automatique",
      layoutCompact: "compacte",
      layoutDetailed: "détaillée",
      waitingBroker: "En attente du broker MQTT...",
      brokerLost: (broker, time) =>
        `Plus de connexion au broker MQTT ${broker} depuis ${time} : ` +
        "les valeurs affichées sont les dernières reçues, pas les valeurs actuelles.",
      brokerUnreachable: (broker, time) =>
        `Le broker MQTT ${broker} ne répond pas (essais depuis ${time}) : ` +
        "aucun appareil ne peut être affiché avant qu'il réponde.",
      notCurrent: (status) => `pas à jour : ${status}`,
    }
  : {
      title: "phm210-lab overview",
      waiting: "Waiting for meters...",
      online: "online",
      offline: "offline",
      unknown: "status unknown",
      stable: "stable",
      noReading: "no reading yet",
      ago: (age) => `${age} s ago`,
      lost: "connection lost, trying again...",
      leftOut: (count) => `${count} more meter(s) not shown: too many publish`,
      ignored: (count) => `${count} value(s) outside a meter's range ignored`,
      layout: "Layout",
      layoutAuto: "automatic",
      layoutCompact: "compact",
      layoutDetailed: "detailed",
      waitingBroker: "Waiting for the MQTT broker...",
      brokerLost: (broker, time) =>
        `No connection to the MQTT broker ${broker} since ${time}: ` +
        "the values shown are the last received, not current ones.",
      brokerUnreachable: (broker, time) =>
        `The MQTT broker ${broker} does not answer (trying since ${time}): ` +
        "no meter can be shown until it does.",
      notCurrent: (status) => `not current: ${status}`,
    };
const locale = french ? "fr-FR" : "en-US";
const phFormat = new Intl.NumberFormat(locale, {
  minimumFractionDigits: 2,
  maximumFractionDigits: 2,
});
const oneDecimal = new Intl.NumberFormat(locale, {
  minimumFractionDigits: 0,
  maximumFractionDigits: 1,
});
const timeFormat = new Intl.DateTimeFormat(locale, {
  hour: "2-digit",
  minute: "2-digit",
  second: "2-digit",
});
const ageFormat = new Intl.NumberFormat(locale, { maximumFractionDigits: 0 });
const countFormat = new Intl.NumberFormat(locale, { maximumFractionDigits: 0 });

// A number as a few characters whatever its size: the server keeps values
// within a meter's range, and the page never trusts that alone.
function bounded(format, value) {
  return Math.abs(value) < 1e6 ? format.format(value) : value.toExponential(2);
}

// The chart's span: the last minutes of readings, at most so many points.
const chartSeconds = 5 * 60;
const mostPoints = 600;

document.documentElement.lang = french ? "fr" : "en";
document.title = words.title;
document.getElementById("title").textContent = words.title;
document.getElementById("empty").textContent = words.waiting;
document.getElementById("layout-label").textContent = words.layout;
document.getElementById("layout-auto").textContent = words.layoutAuto;
document.getElementById("layout-compact").textContent = words.layoutCompact;
document.getElementById("layout-detailed").textContent = words.layoutDetailed;

const tiles = new Map(); // prefix -> tile

// Benches in the order a class numbers them: bench-2 before bench-10, and
// bench-1 before bench-09. Prefixes the collator takes as equal keep a
// fixed order by their code units.
const collator = new Intl.Collator("en", { numeric: true });
function naturalOrder(a, b) {
  return collator.compare(a, b) || (a < b ? -1 : a > b ? 1 : 0);
}

// Whether what the tiles show is current: not while the broker is away,
// nor while the page has lost the server's stream.
let brokerAway = false;
let streamLost = false;

function element(tag, className, parent) {
  const made = document.createElement(tag);
  if (className) made.className = className;
  parent.appendChild(made);
  return made;
}

function isNumber(value) {
  return typeof value === "number" && Number.isFinite(value);
}

function makeTile(prefix) {
  const meters = document.getElementById("meters");
  const root = document.createElement("div");
  root.className = "tile";
  let next = null;
  tiles.forEach((other, otherPrefix) => {
    if (naturalOrder(otherPrefix, prefix) > 0 &&
        (next === null || naturalOrder(otherPrefix, next.prefix) < 0)) {
      next = { prefix: otherPrefix, root: other.root };
    }
  });
  meters.insertBefore(root, next ? next.root : null);
  const tile = {
    root,
    name: element("h2", "", root),
    facts: element("div", "facts", root),
    state: element("div", "state", root),
    ph: element("div", "ph", root),
    others: element("div", "others", root),
    stable: element("span", "stable", root),
    age: element("div", "age", root),
    // Chart.js sizes a responsive chart to its container: a container of
    // fixed height, or the chart would grow with every update.
    canvas: element("canvas", "", element("div", "chart", root)),
    status: null, // the latest status the meter sent
    readingAt: null, // the page's clock at the reading, less its age
    chart: null,
    chartChanged: false,
  };
  tile.name.textContent = prefix;
  tile.name.title = prefix;
  tile.ph.textContent = "--";
  tile.age.textContent = words.noReading;
  if (typeof Chart !== "undefined") {
    tile.chart = new Chart(tile.canvas, {
      type: "line",
      // Dark blue, three pixels wide: a line that a projector does not wash
      // out, as Chart.js's default thin grey is.
      data: {
        datasets: [{ data: [], pointRadius: 0, borderWidth: 3, borderColor: "#003c8f" }],
      },
      options: {
        animation: false,
        responsive: true,
        maintainAspectRatio: false,
        plugins: { legend: { display: false }, tooltip: { enabled: false } },
        scales: {
          x: { type: "linear", display: false },
          y: { ticks: { maxTicksLimit: 3, color: "#000" }, grid: { color: "#bbb" } },
        },
      },
    });
  }
  document.getElementById("empty").hidden = true;
  tiles.set(prefix, tile);
  showState(tile);
  arrange();
  return tile;
}

function showState(tile) {
  const status = tile.status === "online" ? words.online
    : tile.status === "offline" ? words.offline : words.unknown;
  const away = brokerAway || streamLost;
  tile.state.textContent = away ? words.notCurrent(status) : status;
  tile.root.classList.toggle("stale", away);
  tile.root.classList.toggle("offline", tile.status === "offline");
}

function tileOf(prefix) {
  return tiles.get(prefix) || makeTile(prefix);
}

// A reading as it comes goes on the chart too; the one a meter event
// repeats is already there, or too old to place.
function showReading(tile, reading, ageSeconds, charted) {
  if (!reading) return;
  tile.ph.textContent = isNumber(reading.ph) ? bounded(phFormat, reading.ph) : "--";
  const others = [];
  if (isNumber(reading.mv)) others.push(`${bounded(oneDecimal, reading.mv)} mV`);
  if (isNumber(reading.temp_c)) {
    others.push(`${bounded(oneDecimal, reading.temp_c)} °C`);
  }
  tile.others.textContent = others.join("   ");
  tile.stable.textContent = reading.stable === true ? words.stable : "";
  tile.readingAt = performance.now() - (isNumber(ageSeconds) ? ageSeconds : 0) * 1000;
  showAge(tile);
  if (charted && tile.chart && isNumber(reading.ph)) {
    const now = performance.now() / 1000;
    const points = tile.chart.data.datasets[0].data;
    points.push({ x: now, y: reading.ph });
    while (points.length > mostPoints || (points.length && points[0].x < now - chartSeconds)) {
      points.shift();
    }
    tile.chartChanged = true;
  }
}

function showAge(tile) {
  if (tile.readingAt === null) return;
  const age = Math.max(0, (performance.now() - tile.readingAt) / 1000);
  tile.age.textContent = words.ago(bounded(ageFormat, age));
}

function showMeter(meter) {
  const tile = tileOf(meter.prefix);
  const session = meter.session || {};
  tile.facts.textContent = [session.port, session.note]
    .filter((fact) => typeof fact === "string" && fact !== "")
    .join(" · ");
  tile.status = meter.status;
  showState(tile);
  showReading(tile, meter.reading, meter.age_s, false);
}

// The readings that came since the last frame, the latest of each meter:
// shown together at the next frame.
const pendingReadings = new Map(); // prefix -> reading
let frameAsked = false;

function drawPending() {
  frameAsked = false;
  pendingReadings.forEach((readings, prefix) => {
    const tile = tileOf(prefix);
    readings.forEach((reading) => showReading(tile, reading, 0, true));
  });
  pendingReadings.clear();
  tiles.forEach((tile) => {
    if (tile.chartChanged) {
      tile.chartChanged = false;
      tile.chart.update();
    }
  });
}

function queueReading(reading) {
  if (typeof reading.prefix !== "string") return;
  const readings = pendingReadings.get(reading.prefix) || [];
  // The chart takes every reading the server sent (a few a second per
  // meter); the texts show the latest.
  if (readings.length < mostPoints) readings.push(reading);
  pendingReadings.set(reading.prefix, readings);
  if (!frameAsked) {
    frameAsked = true;
    // A hidden page gets no frames: a timer draws it then.
    if (document.hidden) setTimeout(drawPending, 1000);
    else requestAnimationFrame(drawPending);
  }
}

function forgetMeter(prefix) {
  const tile = tiles.get(prefix);
  pendingReadings.delete(prefix);
  if (!tile) return;
  if (tile.chart) tile.chart.destroy();
  tile.root.remove();
  tiles.delete(prefix);
  document.getElementById("empty").hidden = tiles.size > 0;
  arrange();
}

function showCounts(counts) {
  const notes = [];
  if (isNumber(counts.left_out) && counts.left_out > 0) {
    notes.push(words.leftOut(bounded(countFormat, counts.left_out)));
  }
  if (isNumber(counts.ignored_values) && counts.ignored_values > 0) {
    notes.push(words.ignored(bounded(countFormat, counts.ignored_values)));
  }
  const shown = document.getElementById("counts");
  shown.textContent = notes.join(" · ");
  shown.hidden = notes.length === 0;
}

// The broker's state, as the server saw it: a banner that names it and
// says since when, the tiles kept but marked as not current.
function showBroker(info) {
  if (typeof info.state !== "string") return;
  const name = typeof info.broker === "string" ? info.broker : "";
  const since = new Date(Date.now() - (isNumber(info.for_s) ? info.for_s : 0) * 1000);
  const banner = document.getElementById("broker");
  brokerAway = info.state !== "connected";
  banner.textContent = !brokerAway ? ""
    : info.state === "lost" ? words.brokerLost(name, timeFormat.format(since))
    : words.brokerUnreachable(name, timeFormat.format(since));
  banner.hidden = !brokerAway;
  document.getElementById("empty").textContent =
    brokerAway ? words.waitingBroker : words.waiting;
  tiles.forEach(showState);
  arrange();
}

// ---------------------------------------------------------------------------
// The layout. Detailed tiles show a meter's facts and its chart; with more
// benches than fit the window that way, compact tiles fill the window with
// every bench, each pH as large as the tiles allow. The choice is the
// page's unless the viewer makes it; it is kept for the next visit.

const layoutChoice = document.getElementById("layout");
try {
  const kept = localStorage.getItem("phm210-overview-layout");
  if (kept === "compact" || kept === "detailed") layoutChoice.value = kept;
} catch (blocked) {
  // No storage: the choice lasts the visit.
}
layoutChoice.addEventListener("change", () => {
  try {
    localStorage.setItem("phm210-overview-layout", layoutChoice.value);
  } catch (blocked) {
    // As above.
  }
  arrange();
});

// The compact grid of `count` tiles in a box, with the columns that give
// the largest digits: the digits fit the tile's width ("14,00" is about
// 2.7 times as wide as its font size) and, under the name, status and age
// lines, its height.
function compactGrid(count, width, height, gap, em) {
  const lines = em * (0.95 + 3 * 0.8) * 1.25 + em * 0.6; // with the padding
  let best = null;
  for (let columns = 1; columns <= count; ++columns) {
    const rows = Math.ceil(count / columns);
    const tileWidth = (width - gap * (columns - 1)) / columns;
    const tileHeight = (height - gap * (rows - 1)) / rows;
    const digits = Math.min((tileWidth - em) / 2.7, (tileHeight - lines) / 1.05);
    if (best === null || digits > best.digits) {
      best = { columns, tileHeight, digits, chart: tileHeight - lines - digits * 1.05 };
    }
  }
  return best;
}

let detailedSize = null; // a detailed tile's outer size, once seen

function arrange() {
  const meters = document.getElementById("meters");
  const em = parseFloat(getComputedStyle(document.body).fontSize) || 16;
  const width = meters.clientWidth;
  // To the window's bottom, less the body's margin.
  const height = window.innerHeight - meters.getBoundingClientRect().top
    - window.scrollY - 0.8 * em;
  if (!meters.classList.contains("compact") && tiles.size > 0) {
    const first = tiles.values().next().value.root;
    detailedSize = { width: first.offsetWidth, height: first.offsetHeight };
  }
  const size = detailedSize || { width: 19.8 * em, height: 22 * em };
  const gap = em;
  const fit = Math.max(1, Math.floor((width + gap) / (size.width + gap))) *
    Math.max(1, Math.floor((height + gap) / (size.height + gap)));
  const compact = layoutChoice.value === "compact" ||
    (layoutChoice.value === "auto" && tiles.size > fit);
  meters.classList.toggle("compact", compact);
  if (!compact || tiles.size === 0) return;
  const grid = compactGrid(tiles.size, width, height, 0.5 * em, em);
  // Below this the digits could not be read from the back of a room:
  // the page scrolls instead.
  const digits = Math.max(grid.digits, 2.5 * em);
  meters.style.setProperty("--columns", String(grid.columns));
  meters.style.setProperty("--row-height", `${Math.floor(Math.max(grid.tileHeight, digits * 1.05 + 4 * em))}px`);
  meters.style.setProperty("--digits", `${Math.floor(Math.min(digits, 12 * em))}px`);
  meters.classList.toggle("no-chart", grid.chart < 3 * em);
}

window.addEventListener("resize", arrange);

function connect() {
  const events = new EventSource("/api/events");
  events.addEventListener("meter", (event) => {
    showMeter(JSON.parse(event.data));
  });
  events.addEventListener("reading", (event) => queueReading(JSON.parse(event.data)));
  events.addEventListener("gone", (event) => forgetMeter(JSON.parse(event.data).prefix));
  events.addEventListener("board", (event) => showCounts(JSON.parse(event.data)));
  events.addEventListener("broker", (event) => showBroker(JSON.parse(event.data)));
  events.onerror = () => {
    document.getElementById("empty").hidden = false;
    document.getElementById("empty").textContent = words.lost;
    streamLost = true;
    tiles.forEach(showState);
  };
  events.onopen = () => {
    streamLost = false;
    // The stream starts over with every meter: those gone meanwhile go.
    tiles.forEach((tile, prefix) => forgetMeter(prefix));
    document.getElementById("empty").hidden = tiles.size > 0;
    document.getElementById("empty").textContent = words.waiting;
  };
}

setInterval(() => tiles.forEach(showAge), 1000);
connect();
