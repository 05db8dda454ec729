// Shows each reading as it comes.
const shown = document.getElementById("reading");
const events = new EventSource("/api/events");
events.addEventListener("reading", (event) => {
  const reading = JSON.parse(event.data);
  shown.textContent = `pH ${reading.ph}  ${reading.mv} mV  ${reading.temp_c} degC`;
});
