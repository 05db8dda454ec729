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

document.title = words.title;
document.getElementById("title").textContent = words.title;
document.getElementById("empty").textContent = words.waiting;

const tiles = new Map(); // prefix -> tile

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
  const root = element("div", "tile", document.getElementById("meters"));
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
      data: { datasets: [{ data: [], pointRadius: 0, borderWidth: 1.5 }] },
      options: {
        animation: false,
        responsive: true,
        maintainAspectRatio: false,
        plugins: { legend: { display: false }, tooltip: { enabled: false } },
        scales: {
          x: { type: "linear", display: false },
          y: { ticks: { maxTicksLimit: 3 } },
        },
      },
    });
  }
  document.getElementById("empty").hidden = true;
  tiles.set(prefix, tile);
  return tile;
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
  const status = meter.status === "online" ? words.online
    : meter.status === "offline" ? words.offline : words.unknown;
  tile.state.textContent = status;
  tile.root.classList.toggle("offline", meter.status === "offline");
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

function connect() {
  const events = new EventSource("/api/events");
  events.addEventListener("meter", (event) => {
    showMeter(JSON.parse(event.data));
  });
  events.addEventListener("reading", (event) => queueReading(JSON.parse(event.data)));
  events.addEventListener("gone", (event) => forgetMeter(JSON.parse(event.data).prefix));
  events.addEventListener("board", (event) => showCounts(JSON.parse(event.data)));
  events.onerror = () => {
    document.getElementById("empty").hidden = false;
    document.getElementById("empty").textContent = words.lost;
  };
  events.onopen = () => {
    // The stream starts over with every meter: those gone meanwhile go.
    tiles.forEach((tile, prefix) => forgetMeter(prefix));
    document.getElementById("empty").hidden = tiles.size > 0;
    document.getElementById("empty").textContent = words.waiting;
  };
}

setInterval(() => tiles.forEach(showAge), 1000);
connect();
